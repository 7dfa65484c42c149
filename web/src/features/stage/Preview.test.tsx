// The preview across project switches, with the runtime frames stood in for by bridges that
// record what each frame is sent: every frame plays one project only (the spare waiting behind
// the shown one has never held another project's composition), and what a replaced frame says
// late (a load's answer, its runtime's own error) never shows for the project now open.
import { act, cleanup, render } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SPARE_DELAY_MS } from './framePool';

interface FakeBridge {
  frame: HTMLIFrameElement;
  onAsyncError(message: string): void;
  loads: Array<{ rootId: string; answer(error: string | null): void }>;
  destroyed: boolean;
}

const bridges: FakeBridge[] = [];

vi.mock('./previewBridge', () => ({
  PreviewBridge: class {
    private readonly entry: FakeBridge;
    constructor(frame: HTMLIFrameElement, onAsyncError: (message: string) => void) {
      this.entry = { frame, onAsyncError, loads: [], destroyed: false };
      bridges.push(this.entry);
    }
    destroy() {
      this.entry.destroyed = true;
    }
    release() {
      this.entry.destroyed = true;
      return Promise.resolve();
    }
    load(_html: string, rootId: string) {
      return new Promise<string | null>((resolve) => this.entry.loads.push({ rootId, answer: resolve }));
    }
  },
}));
vi.mock('../../bridge/shim', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  previewUrl: () => 'gdpreview://localhost/runtime.html',
}));
vi.mock('../../bridge/commands', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  previewAssetsBase: (id: string) => Promise.resolve(`http://127.0.0.1:9/preview/assets/token-${id}/`),
}));

const { Preview } = await import('./Preview');
const { holdPreview, heldPreview } = await import('./previewHold');

// Lets the pending timers of this moment and the promises they settle run.
const settle = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });

const files = (id: string) => ({
  'index.html': `<html><head></head><body><div data-composition-id="${id}" data-width="1920" data-height="1080" data-duration="2"></div></body></html>`,
});

function view() {
  const r = render(<Preview projectId="a" files={files('a')} working={false} />);
  const open = async (id: string) => {
    await act(async () => {
      r.rerender(<Preview projectId={id} files={files(id)} working={false} />);
    });
    await settle();
  };
  // The frame in sight and the bridge of the frame that is shown.
  const shown = () => {
    const frames = [...r.container.querySelectorAll('iframe.preview-frame')] as HTMLIFrameElement[];
    expect(frames).toHaveLength(1);
    return bridges.find((b) => b.frame === frames[0])!;
  };
  const answerLast = async (bridge: FakeBridge, error: string | null = null) => {
    await act(async () => {
      bridge.loads.at(-1)!.answer(error);
      await vi.advanceTimersByTimeAsync(SPARE_DELAY_MS);
    });
  };
  return { r, open, shown, answerLast };
}

describe('the preview across project switches', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    bridges.length = 0;
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("sends each frame one project's composition only, the spare included, and never shows a released frame again", async () => {
    const v = view();
    await settle();
    const order = ['a', 'b', 'c', 'a', 'b'];
    const seen: FakeBridge[] = [];
    for (const [k, id] of order.entries()) {
      if (k > 0) {
        // The spare waits hidden, having been sent nothing.
        const spare = bridges.at(-1)!;
        expect([spare.frame.className, spare.loads.length]).toEqual(['preview-spare', 0]);
        await v.open(id);
        expect(v.shown()).toBe(spare);
      }
      const bridge = v.shown();
      expect(bridge.loads.map((l) => l.rootId)).toEqual([id]);
      expect(seen).not.toContain(bridge);
      seen.push(bridge);
      await v.answerLast(bridge);
    }
    // Every frame but the shown one and the spare is gone, its bridge stopped.
    const kept = [...v.r.container.querySelectorAll('iframe')];
    expect(kept).toEqual([seen.at(-1)!.frame, bridges.at(-1)!.frame]);
    expect(bridges.filter((b) => b.destroyed).map((b) => b.frame)).toEqual(seen.slice(0, -1).map((b) => b.frame));
  });

  it("shows nothing of the replaced frame's late load answer or runtime error for the project now open", async () => {
    const v = view();
    await settle();
    const a = v.shown();
    await v.answerLast(a);
    // The next project opens before a's reload (its files changed) is answered.
    await act(async () => {
      v.r.rerender(
        <Preview
          projectId="a"
          files={{ 'index.html': files('a')['index.html'].replace('data-duration="2"', 'data-duration="3"') }}
          working={false}
        />,
      );
    });
    expect(a.loads).toHaveLength(2);
    await v.open('b');
    const b = v.shown();
    expect(b).not.toBe(a);
    await act(async () => {
      a.loads[1].answer('ReferenceError: late is not defined');
      a.onAsyncError('TypeError: from the replaced frame');
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(v.r.container.querySelector('.preview-error')).toBeNull();
    // The project's own frame still reports its problems.
    await v.answerLast(b, 'b broke');
    expect(v.r.container.querySelector('.preview-error pre')?.textContent).toBe('b broke');
    await act(async () => {
      b.onAsyncError('b broke again');
    });
    expect(v.r.container.querySelector('.preview-error pre')?.textContent).toBe('b broke again');
  });
});

describe('a held preview', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    bridges.length = 0;
    localStorage.clear();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    localStorage.clear();
  });

  const changed = (id: string) => ({ 'index.html': files(id)['index.html'].replace('data-duration="2"', 'data-duration="4"') });
  const loads = () => bridges.flatMap((b) => b.loads.map((l) => l.rootId));
  const heldText = (r: ReturnType<typeof render>) => r.container.querySelector('.preview-held p')?.textContent ?? null;

  it('sends nothing, names the project, and plays when asked', async () => {
    holdPreview('a', 'unresponsive');
    const r = render(<Preview projectId="a" title="Ocean facts" files={files('a')} working={false} />);
    await settle();
    expect(loads()).toEqual([]);
    expect(heldText(r)).toBe(
      'The preview of “Ocean facts” stopped answering, so it is paused: ask the agent to fix it, then play it again.',
    );
    // Reopened (a reload, the next start): still held.
    cleanup();
    const again = render(<Preview projectId="a" title="Ocean facts" files={files('a')} working={false} />);
    await settle();
    expect(loads()).toEqual([]);
    await act(async () => {
      (again.container.querySelector('.preview-held button') as HTMLButtonElement).click();
    });
    await settle();
    expect(loads()).toEqual(['a']);
    expect(again.container.querySelector('.preview-held')).toBeNull();
    expect(heldPreview('a')).toBeNull();
  });

  it('plays by itself once the composition changes, and holds only its own project', async () => {
    holdPreview('a', 'memory');
    const r = render(<Preview projectId="a" files={files('a')} working={false} />);
    await settle();
    expect(loads()).toEqual([]);
    expect(heldText(r)).toContain('used too much memory');
    // Another project plays as usual.
    await act(async () => r.rerender(<Preview projectId="b" files={files('b')} working={false} />));
    await settle();
    expect(loads()).toEqual(['b']);
    expect(heldText(r)).toBeNull();
    // The agent changed a's composition: it plays, and the hold is gone.
    await act(async () => r.rerender(<Preview projectId="a" files={changed('a')} working={false} />));
    await settle();
    expect(loads()).toEqual(['b', 'a']);
    expect(heldPreview('a')).toBeNull();
  });

  it('takes no damaged stored value for a hold', async () => {
    localStorage.setItem('glimmerdeck-held-previews', '{"a": {"reason": "other"}, "b": 3}');
    render(<Preview projectId="a" files={files('a')} working={false} />);
    await settle();
    expect(loads()).toEqual(['a']);
    localStorage.setItem('glimmerdeck-held-previews', 'not json');
    expect(heldPreview('a')).toBeNull();
  });
});
