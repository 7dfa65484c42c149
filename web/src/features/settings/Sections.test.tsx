// The Account and Sound effects sections against a fake native side speaking the real records.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { AccountSection } from './AccountSection';
import { SoundsSection } from './SoundsSection';

function fakeNative(answers: Record<string, unknown>, extra: Record<string, unknown> = {}) {
  const seen: [string, unknown][] = [];
  window.__GD__ = {
    invoke: (cmd: string, args: unknown) => {
      seen.push([cmd, args]);
      const a = answers[cmd];
      return a instanceof Error ? Promise.reject(a.message) : Promise.resolve(a ?? null);
    },
    ...extra,
  } as never;
  return seen;
}

afterEach(() => {
  cleanup();
  delete window.__GD__;
});

const clip = (id: string, custom: boolean, downloaded = false) => ({
  id,
  name: `Clip ${id}`,
  file: `${id}.wav`,
  category: 'Whoosh',
  seconds: 2.54,
  bytes: 1,
  downloaded,
  custom,
  path: `/data/sfx/${id}.wav`,
});

describe('the account section', () => {
  it.each([
    [{ voiceUsd: 0.72, voicePlanUsd: 7.2 }, 'About 10 minutes of narration left', '10 min of 100 min', '10%'],
    [{ voiceUsd: 0.05, voicePlanUsd: 0 }, 'Less than a minute of narration left', '0 min', '100%'],
  ])('shows the balance for %o', async (amounts, text, amount, width) => {
    fakeNative({
      account_status: { connected: true, email: 'a@b.c', keyHint: 'abcd' },
      account_usage: { plan: 'pro', planName: 'Pro', periodEnd: null, ...amounts },
    });
    const { container } = render(<AccountSection change={{ version: 0, notice: null }} />);
    await waitFor(() => expect(screen.getByText(text)).toBeTruthy());
    expect(screen.getByText(amount)).toBeTruthy();
    expect((container.querySelector('.progress-fill') as HTMLElement).style.width).toBe(width);
  });

  it('a plan without narration and no plan name offers See plans', async () => {
    fakeNative({
      account_status: { connected: true, email: null, keyHint: null },
      account_usage: { plan: 'free', planName: '', periodEnd: null, voiceUsd: 0, voicePlanUsd: 0 },
    });
    render(<AccountSection change={{ version: 0, notice: null }} />);
    await waitFor(() => expect(screen.getByText('Your current plan does not include narration.')).toBeTruthy());
    expect(screen.getByRole('button', { name: 'See plans' })).toBeTruthy();
  });
  it('keeps a refused key with the message, and forgets an accepted one', async () => {
    const answers: Record<string, unknown> = {
      account_status: { connected: false, email: null, keyHint: null },
      account_connect: new Error('That does not look like a Glimmerdeck key.'),
    };
    const seen = fakeNative(answers);
    const { container, rerender } = render(<AccountSection change={{ version: 0, notice: null }} />);
    await waitFor(() => expect(container.querySelector('.account-key input')).not.toBeNull());
    const input = () => container.querySelector('.account-key input') as HTMLInputElement;
    const useKey = () => screen.getByRole('button', { name: 'Use key' }) as HTMLButtonElement;
    expect(useKey().disabled).toBe(true);

    fireEvent.input(input(), { target: { value: '  gd_short  ' } });
    fireEvent.submit(input().form!);
    await waitFor(() => expect(container.querySelector('p.update-failed')?.textContent).toBe('That does not look like a Glimmerdeck key.'));
    expect(input().value).toBe('gd_short');
    expect(useKey().disabled).toBe(false);

    answers.account_connect = { connected: true, email: null, keyHint: 'abcd' };
    answers.account_status = { connected: true, email: null, keyHint: 'abcd' };
    answers.account_usage = { plan: 'pro', planName: 'Pro', periodEnd: null, voiceUsd: 0.72, voicePlanUsd: 7.2 };
    fireEvent.input(input(), { target: { value: 'gd_good' } });
    fireEvent.click(useKey());
    await waitFor(() => expect(screen.getByRole('button', { name: 'Disconnect' })).toBeTruthy());
    expect(container.querySelector('p.update-failed')).toBeNull();
    expect(seen.filter(([cmd]) => cmd === 'account_connect').map(([, args]) => args)).toEqual([{ key: 'gd_short' }, { key: 'gd_good' }]);

    // Disconnected elsewhere: the form comes back empty.
    answers.account_status = { connected: false, email: null, keyHint: null };
    rerender(<AccountSection change={{ version: 1, notice: null }} />);
    await waitFor(() => expect(container.querySelector('.account-key input')).not.toBeNull());
    expect(input().value).toBe('');
  });
});

describe('the sound effects section', () => {
  it('with only custom clips shows the pack as unavailable and Download all', async () => {
    fakeNative({ sfx_status: { clips: [clip('m', true)], folder: '/f', baseUrl: '', totalBytes: 0, downloadedBytes: 0 } });
    render(<SoundsSection />);
    await waitFor(() => expect(screen.getByText('The Glimmerdeck pack is not available right now.')).toBeTruthy());
    expect(screen.getByRole('button', { name: /Download all/ })).toBeTruthy();
    expect(screen.getByText('Whoosh · 2.5 s')).toBeTruthy();
  });

  it('adding only refused files shows the message after the reload and resets the category', async () => {
    const status = { clips: [clip('a', false)], folder: '/f', baseUrl: '', totalBytes: 10, downloadedBytes: 0 };
    const seen = fakeNative({ sfx_status: status, 'plugin:dialog|open': ['/tmp/x.txt'], sfx_add_custom: 0 });
    render(<SoundsSection />);
    await waitFor(() => expect(screen.getByRole('button', { name: /Add sound effect/ })).toBeTruthy());
    fireEvent.click(screen.getByRole('button', { name: /Add sound effect/ }));
    await waitFor(() => expect(seen.filter(([c]) => c === 'sfx_status').length).toBe(2));
    await waitFor(() => expect(screen.getByText(/Those files are not audio/)).toBeTruthy());
    const open = seen.find(([c]) => c === 'plugin:dialog|open')![1] as { options: { filters: { extensions: string[] }[] } };
    expect(open.options.filters[0].extensions).toEqual(['wav', 'mp3', 'm4a', 'aac', 'ogg', 'flac', 'aif', 'aiff']);
  });

  it('a refused import keeps its message when the reload after it fails too', async () => {
    const unreadable = 'The list of your own sounds cannot be read, so your sounds cannot be shown.';
    const refused = 'The list of your own sounds cannot be read, so nothing was changed.';
    const seen = fakeNative({
      sfx_status: new Error(unreadable),
      'plugin:dialog|open': ['/home/ana/a.wav'],
      sfx_add_custom: new Error(refused),
    });
    render(<SoundsSection />);
    await waitFor(() => expect(screen.getByText(unreadable)).toBeTruthy());
    fireEvent.click(screen.getByRole('button', { name: /Add sound effect/ }));
    await waitFor(() => expect(seen.filter(([c]) => c === 'sfx_status').length).toBe(2));
    await waitFor(() => expect(screen.getByText(refused)).toBeTruthy());
    expect(screen.queryByText(unreadable)).toBeNull();
  });

  it("a list of one's own sounds that cannot be read leaves the pack as usual and says so in its place", async () => {
    const unshown = 'The list of your own sounds cannot be read, so your sounds cannot be shown.';
    const refused = 'The list of your own sounds cannot be read, so nothing was changed.';
    const status = {
      clips: [clip('a', false), clip('b', false, true)],
      folder: '/f',
      baseUrl: '',
      totalBytes: 2_000_000,
      downloadedBytes: 1_000_000,
      customError: unshown,
    };
    const seen = fakeNative({ sfx_status: status, 'plugin:dialog|open': ['/home/ana/a.wav'], sfx_add_custom: new Error(refused) });
    const { container } = render(<SoundsSection />);
    await waitFor(() => expect(screen.getByText(unshown)).toBeTruthy());
    expect(screen.getByText('1 MB of 2 MB downloaded.')).toBeTruthy();
    expect(screen.getByRole('button', { name: /Continue download/ })).toBeTruthy();
    expect([...container.querySelectorAll('.sfx-name')].map((e) => e.textContent)).toEqual(['Clip a', 'Clip b']);
    // An import then refused says why first; the list's state stays said in its place.
    fireEvent.click(screen.getByRole('button', { name: /Add sound effect/ }));
    await waitFor(() => expect(seen.filter(([c]) => c === 'sfx_status').length).toBe(2));
    await waitFor(() => expect(screen.getByText(refused)).toBeTruthy());
    expect([...container.querySelectorAll('p.update-failed')].map((e) => e.textContent)).toEqual([refused, unshown]);
  });

  // A source that cannot load: the engine rejects the play first and fires the error event after.
  class UnloadableAudio {
    onerror: (() => void) | null = null;
    onended: (() => void) | null = null;
    src = '';
    removeAttribute() {
      this.src = '';
    }
    load() {}
    play() {
      setTimeout(() => this.onerror?.(), 0);
      return Promise.reject(new DOMException('The operation is not supported.', 'NotSupportedError'));
    }
    pause() {}
  }

  it.each([
    [false, 'Clip a could not be loaded. Check your connection.'],
    [true, 'Clip a could not be played.'],
  ])('a clip that cannot load (downloaded: %s) says so once and stops showing as playing', async (downloaded, message) => {
    vi.stubGlobal('Audio', UnloadableAudio);
    try {
      fakeNative(
        { sfx_status: { clips: [clip('a', false, downloaded)], folder: '/f', baseUrl: '', totalBytes: 10, downloadedBytes: 0 } },
        { mediaFileSrc: (path: string) => `http://asset.localhost${path}` },
      );
      render(<SoundsSection />);
      const play = await screen.findByRole('button', { name: 'Play Clip a' });
      fireEvent.click(play);
      await waitFor(() => expect(screen.getByText(message)).toBeTruthy());
      await new Promise((r) => setTimeout(r, 10));
      expect(screen.getAllByText(message)).toHaveLength(1);
      expect(screen.getByRole('button', { name: 'Play Clip a' }).className).toBe('sfx-play');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  // Every media element holds a session-bus connection of its own while it lives: the section
  // plays every clip in one element, and empties it when the sound stops.
  it('plays every clip in one audio element, emptied when the sound stops', async () => {
    const made: { src: string; loads: number; playing: boolean }[] = [];
    class CountedAudio {
      onerror: (() => void) | null = null;
      onended: (() => void) | null = null;
      readonly state = { src: '', loads: 0, playing: false };
      constructor() {
        made.push(this.state);
      }
      set src(value: string) {
        this.state.src = value;
      }
      removeAttribute(name: string) {
        if (name === 'src') this.state.src = '';
      }
      load() {
        this.state.loads++;
      }
      play() {
        this.state.playing = true;
        return Promise.resolve();
      }
      pause() {
        this.state.playing = false;
      }
    }
    vi.stubGlobal('Audio', CountedAudio);
    try {
      fakeNative(
        { sfx_status: { clips: [clip('a', false), clip('b', false)], folder: '/f', baseUrl: '', totalBytes: 10, downloadedBytes: 0 } },
        { mediaFileSrc: (path: string) => `http://asset.localhost${path}` },
      );
      render(<SoundsSection />);
      fireEvent.click(await screen.findByRole('button', { name: 'Play Clip a' }));
      fireEvent.click(screen.getByRole('button', { name: 'Play Clip b' }));
      await waitFor(() => expect(made[0]?.playing).toBe(true));
      expect(made).toHaveLength(1);
      expect(made[0].src).not.toBe('');
      fireEvent.click(screen.getByRole('button', { name: 'Stop Clip b' }));
      expect(made).toEqual([{ src: '', loads: 2, playing: false }]);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  // A native side whose sfx_status answers wait until the test gives them, as a vendor's long
  // list does; every other command answers at once.
  function slowStatus(answers: Record<string, unknown>) {
    const waiting: ((status: unknown) => void)[] = [];
    const seen: [string, unknown][] = [];
    window.__GD__ = {
      invoke: (cmd: string, args: unknown) => {
        seen.push([cmd, args]);
        if (cmd === 'sfx_status') return new Promise((resolve) => waiting.push(resolve));
        const a = answers[cmd];
        return a instanceof Error ? Promise.reject(a.message) : Promise.resolve(a ?? null);
      },
    } as never;
    // Answers the `n`th status request (from 0).
    const answer = async (n: number, status: unknown) => {
      await waitFor(() => expect(waiting.length).toBeGreaterThan(n));
      waiting[n](status);
    };
    return { seen, answer, asked: () => waiting.length };
  }
  const listOf = (clips: ReturnType<typeof clip>[]) => ({ clips, folder: '/f', baseUrl: '', totalBytes: 10, downloadedBytes: 0 });
  const names = (container: ParentNode) => [...container.querySelectorAll('.sfx-name')].map((e) => e.textContent);

  it("removing one's own sound shows at once; a reload that was under way when it went does not bring it back", async () => {
    const native = slowStatus({ sfx_remove_custom: null });
    const { container } = render(<SoundsSection />);
    await native.answer(0, listOf([clip('a', false), clip('m1', true), clip('m2', true)]));
    await waitFor(() => expect(names(container)).toEqual(['Clip a', 'Clip m1', 'Clip m2']));

    fireEvent.click(screen.getByRole('button', { name: 'Remove Clip m1' }));
    await waitFor(() => expect(names(container)).toEqual(['Clip a', 'Clip m2']));
    fireEvent.click(screen.getByRole('button', { name: 'Remove Clip m2' }));
    await waitFor(() => expect(names(container)).toEqual(['Clip a']));
    expect(native.seen.filter(([c]) => c === 'sfx_remove_custom').map(([, a]) => a)).toEqual([{ id: 'm1' }, { id: 'm2' }]);

    // The first removal's reload answers last-but-one, with m2 still there: not shown.
    await native.answer(1, listOf([clip('a', false), clip('m2', true)]));
    await new Promise((r) => setTimeout(r, 20));
    expect(names(container)).toEqual(['Clip a']);
    await native.answer(2, listOf([clip('a', false), clip('n', false)]));
    await waitFor(() => expect(names(container)).toEqual(['Clip a', 'Clip n']));
  });

  it('a removal the native side refuses leaves the sound and says why', async () => {
    const native = slowStatus({ sfx_remove_custom: new Error('There are no custom sound effects.') });
    const { container } = render(<SoundsSection />);
    await native.answer(0, listOf([clip('m1', true)]));
    fireEvent.click(await screen.findByRole('button', { name: 'Remove Clip m1' }));
    await waitFor(() => expect(container.querySelector('p.update-failed')?.textContent).toBe('There are no custom sound effects.'));
    expect(names(container)).toEqual(['Clip m1']);
  });

  it('added sounds show at once, under Custom, and can be played and removed once the reload lists them', async () => {
    const native = slowStatus({
      'plugin:dialog|open': ['/home/ana/Door_slam.WAV', '/home/ana/notes.txt', '/home/ana/big-boom.mp3'],
      sfx_add_custom: 2,
    });
    const { container } = render(<SoundsSection />);
    await native.answer(0, listOf([clip('a', false), clip('m1', true)]));
    await waitFor(() => expect(names(container)).toEqual(['Clip a', 'Clip m1']));
    fireEvent.click(screen.getByRole('button', { name: /Add sound effect/ }));
    await waitFor(() => expect(names(container)).toEqual(['Clip a', 'Clip m1', 'Door slam', 'big boom']));
    expect(native.asked()).toBe(2);
    const added = [...container.querySelectorAll('li.sfx-row')].slice(2);
    expect(added.map((r) => r.querySelector('.sfx-meta')!.textContent)).toEqual(['Custom', 'Custom']);
    expect(added.map((r) => r.getAttribute('aria-busy'))).toEqual(['true', 'true']);
    expect((screen.getByRole('button', { name: 'Play Door slam' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Remove Door slam' }) as HTMLButtonElement).disabled).toBe(true);

    const listed = { ...clip('my-door-slam', true, true), name: 'Door slam', category: 'Custom' };
    const boom = { ...clip('my-big-boom', true, true), name: 'big boom', category: 'Custom' };
    await native.answer(1, listOf([clip('a', false), clip('m1', true), listed, boom]));
    await waitFor(() => expect((screen.getByRole('button', { name: 'Play Door slam' }) as HTMLButtonElement).disabled).toBe(false));
    expect(names(container)).toEqual(['Clip a', 'Clip m1', 'Door slam', 'big boom']);
    expect(container.querySelector('li[aria-busy]')).toBeNull();
  });

  it('an import that took fewer files than it was offered waits for the reload to show them', async () => {
    const native = slowStatus({ 'plugin:dialog|open': ['/home/ana/a.wav', '/home/ana/gone.wav'], sfx_add_custom: 1 });
    const { container } = render(<SoundsSection />);
    await native.answer(0, listOf([clip('m1', true)]));
    await waitFor(() => expect(names(container)).toEqual(['Clip m1']));
    fireEvent.click(screen.getByRole('button', { name: /Add sound effect/ }));
    await waitFor(() => expect(native.asked()).toBe(2));
    expect(names(container)).toEqual(['Clip m1']);
    await native.answer(1, listOf([clip('m1', true), { ...clip('my-a', true, true), name: 'a' }]));
    await waitFor(() => expect(names(container)).toEqual(['Clip m1', 'a']));
  });
});
