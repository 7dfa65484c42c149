// The setup screen with a scripted install: live step and lines (at most 31 shown), the failure
// text that stays after the end, Start making videos waiting for a ready status, and leaving the
// screen mid-install: the install goes on, lands nowhere on screen, and shows again on return.
import { cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DepsStatus, InstallEvent } from '../../bridge/records';
import { createEngineInstall } from './install';
import { Setup } from './Setup';

// The machine running the tests may be busy: give redraws time.
configure({ asyncUtilTimeout: 10000 });

afterEach(cleanup);

const missing: DepsStatus = {
  node: 'v22.3.0',
  nodeOk: true,
  ffmpeg: '6.1.1',
  engine: null,
  engineExpected: '0.8.200',
  chrome: false,
  claude: '2.1.0',
  codex: null,
  ready: false,
};
const ready: DepsStatus = { ...missing, engine: '0.8.200', chrome: true, ready: true };

// An install whose events and end the test drives.
function scriptedInstall() {
  let emit!: (e: InstallEvent) => void;
  let finish!: () => void;
  let fail!: (reason: unknown) => void;
  const calls = { count: 0 };
  const install = (onEvent: (e: InstallEvent) => void) => {
    calls.count++;
    emit = onEvent;
    return new Promise<null>((resolve, reject) => {
      finish = () => resolve(null);
      fail = reject;
    });
  };
  return { install, calls, emit: (e: InstallEvent) => emit(e), finish: () => finish(), fail: (r: unknown) => fail(r) };
}

const engineButton = (c: Element) => c.querySelector<HTMLButtonElement>('[data-check="engine"] button')!;
const log = (c: Element) => c.querySelector('.setup-log:not(.setup-failure)')?.textContent ?? null;

describe('the setup screen', () => {
  it('shows only the checking line until a status arrives', () => {
    const { container } = render(
      <Setup
        status={null}
        install={createEngineInstall(
          async () => null,
          async () => {},
        )}
        onRefresh={() => {}}
        onClose={() => {}}
      />,
    );
    expect(container.textContent).toBe('Checking your computer…');
  });

  it('names the programs that did not answer in time, and only while some did not', () => {
    const install = createEngineInstall(
      async () => null,
      async () => {},
    );
    const silent: DepsStatus = { ...missing, claude: null, unanswered: ['claude', 'browser'] };
    const { container, rerender } = render(<Setup status={silent} install={install} onRefresh={() => {}} onClose={() => {}} />);
    expect(screen.getByRole('status').textContent).toBe(
      'No answer in time from claude --version, the Glimmerdeck Core browser check. Each counts as missing until it answers; Check again asks again.',
    );
    expect(container.querySelector('[data-check="agents"] .muted')?.textContent).toBe('Did not answer in time');
    rerender(<Setup status={ready} install={install} onRefresh={() => {}} onClose={() => {}} />);
    expect(container.querySelector('.setup-unanswered')).toBeNull();
  });

  it('runs an install with its live step and newest lines, then hides the log and keeps the failure', async () => {
    const s = scriptedInstall();
    const refresh = vi.fn(async () => {});
    const install = createEngineInstall(s.install, refresh);
    const { container } = render(<Setup status={missing} install={install} onRefresh={() => {}} onClose={() => {}} />);
    expect(engineButton(container).textContent).toBe('Install');
    fireEvent.click(engineButton(container));
    await waitFor(() => expect(engineButton(container).textContent).toBe('Installing…'));
    expect(engineButton(container).disabled).toBe(true);
    expect(container.querySelector('[data-check="engine"] .muted')?.textContent).toBe('Starting');
    expect(screen.getByRole('button', { name: 'Check again' })).toHaveProperty('disabled', true);

    s.emit({ type: 'step', label: 'Installing the video engine' });
    for (let i = 1; i <= 100; i++) s.emit({ type: 'line', text: `npm line ${i}` });
    await waitFor(() => expect(log(container)?.split('\n')).toHaveLength(31));
    expect(log(container)?.split('\n')[0]).toBe('npm line 70');
    expect(container.querySelector('[data-check="engine"] .muted')?.textContent).toBe('Installing the video engine');

    s.emit({ type: 'failed', message: 'Installing the video engine failed:\nnpm ERR! 404' });
    s.finish();
    await waitFor(() => expect(refresh).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(log(container)).toBeNull());
    expect(container.querySelector('.setup-failure')?.textContent).toBe('Installing the video engine failed:\nnpm ERR! 404');
    expect(engineButton(container).textContent).toBe('Install');
    expect(engineButton(container).disabled).toBe(false);
  });

  it('shows a refused install call in the failure block', async () => {
    const s = scriptedInstall();
    const install = createEngineInstall(s.install, async () => {});
    const { container } = render(<Setup status={missing} install={install} onRefresh={() => {}} onClose={() => {}} />);
    fireEvent.click(engineButton(container));
    s.fail('Installing the video engine could not start. Is Node.js installed?');
    await waitFor(() =>
      expect(container.querySelector('.setup-failure')?.textContent).toBe(
        'Installing the video engine could not start. Is Node.js installed?',
      ),
    );
  });

  it('enables Start making videos only with a ready status, and never closes by itself', async () => {
    const onClose = vi.fn();
    const install = createEngineInstall(
      async () => null,
      async () => {},
    );
    const { rerender } = render(<Setup status={missing} install={install} onRefresh={() => {}} onClose={onClose} />);
    const done = () => screen.getByRole('button', { name: 'Start making videos' }) as HTMLButtonElement;
    expect(done().disabled).toBe(true);
    rerender(<Setup status={ready} install={install} onRefresh={() => {}} onClose={onClose} />);
    expect(done().disabled).toBe(false);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(done());
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('keeps a running install across leaving and coming back; a second press is not possible', async () => {
    const s = scriptedInstall();
    const refresh = vi.fn(async () => {});
    const install = createEngineInstall(s.install, refresh);
    const errors = vi.spyOn(console, 'error');
    const first = render(<Setup status={missing} install={install} onRefresh={() => {}} onClose={() => {}} />);
    fireEvent.click(engineButton(first.container));
    s.emit({ type: 'step', label: 'Installing the video engine' });
    s.emit({ type: 'line', text: 'added 1 package' });
    first.unmount();

    // Events while the screen is gone land in the install, not on a screen.
    s.emit({ type: 'line', text: 'added 2 packages' });
    s.emit({ type: 'step', label: 'Downloading the renderer' });

    const again = render(<Setup status={missing} install={install} onRefresh={() => {}} onClose={() => {}} />);
    expect(engineButton(again.container).textContent).toBe('Installing…');
    expect(engineButton(again.container).disabled).toBe(true);
    expect(again.container.querySelector('[data-check="engine"] .muted')?.textContent).toBe('Downloading the renderer');
    expect(log(again.container)).toBe('added 1 package\nadded 2 packages');
    fireEvent.click(engineButton(again.container));
    expect(s.calls.count).toBe(1);

    again.unmount();
    s.finish();
    await waitFor(() => expect(refresh).toHaveBeenCalledTimes(1));
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });

  it('forgets an ended install when the screen is left', async () => {
    const s = scriptedInstall();
    const install = createEngineInstall(s.install, async () => {});
    const first = render(<Setup status={missing} install={install} onRefresh={() => {}} onClose={() => {}} />);
    fireEvent.click(engineButton(first.container));
    s.emit({ type: 'failed', message: 'Installing the video engine failed:\nnpm ERR! 404' });
    s.finish();
    await waitFor(() => expect(first.container.querySelector('.setup-failure')).not.toBeNull());
    first.unmount();
    const again = render(<Setup status={missing} install={install} onRefresh={() => {}} onClose={() => {}} />);
    expect(again.container.querySelector('.setup-failure')).toBeNull();
  });
});
