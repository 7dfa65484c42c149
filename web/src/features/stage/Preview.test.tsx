// The preview across project switches, with the runtime frames stood in for by bridges that
// record what each frame is sent: every frame plays one project only (the spare waiting behind
// the shown one has never held another project's composition), and what a replaced frame says
// late (a load's answer, its runtime's own error) never shows for the project now open.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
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
// What the shell was told of the composition running ("live a", "live none") and what the
// frames were sent ("load a"), in order.
const events: string[] = [];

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
      events.push(`load ${rootId}`);
      return new Promise<string | null>((resolve) => this.entry.loads.push({ rootId, answer: resolve }));
    }
  },
}));
vi.mock('../../bridge/shim', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  previewUrl: () => 'gdpreview://localhost/runtime.html',
  setLivePreview: (projectId: string | null) => (events.push(`live ${projectId ?? 'none'}`), Promise.resolve(null)),
}));
vi.mock('../../bridge/commands', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  previewAssetsBase: (id: string) => Promise.resolve(`http://127.0.0.1:9/preview/assets/token-${id}/`),
}));

const { Preview } = await import('./Preview');
const { holdPreview, heldPreview, TRIAL_MS } = await import('./previewHold');

// Lets the pending timers of this moment and the promises they settle run, through the few
// rounds a composition takes from its files to its frame (the effects that a round's updates
// run, then the shell hearing of the composition before the frame gets it).
const settle = async () => {
  for (let i = 0; i < 3; i++) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
  }
};

// The GSAP copy the application writes into projects (the first template's).
const GSAP_COPY = readFileSync(resolve(__dirname, '../../../../templates/demodex/gsap.min.js'), 'utf8');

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

  // The page's thread running on for `ms` with the composition playing.
  const play = (ms: number) =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  const answerAll = () =>
    act(async () => {
      for (const b of bridges) for (const l of b.loads) l.answer(null);
      await vi.advanceTimersByTimeAsync(0);
    });

  it('sends nothing, names the project, and plays on trial when asked: the hold ends only once it has played', async () => {
    holdPreview('a', 'unresponsive');
    const r = render(<Preview projectId="a" title="Ocean facts" files={files('a')} working={false} />);
    await settle();
    expect(loads()).toEqual([]);
    expect(heldText(r)).toBe(
      'The preview of “Ocean facts” stopped answering, so it is paused: ask the agent to fix it, then play it again.',
    );
    // Played by hand, then the stage goes before the composition has played long: the next
    // start (a reload, the next launch) opens it held again.
    const press = async (view: ReturnType<typeof render>) => {
      await act(async () => {
        (view.container.querySelector('.preview-held button') as HTMLButtonElement).click();
      });
      await settle();
    };
    await press(r);
    expect(loads()).toEqual(['a']);
    expect(r.container.querySelector('.preview-held')).toBeNull();
    await answerAll();
    await play(TRIAL_MS - 1000);
    expect(heldPreview('a')).not.toBeNull();
    cleanup();
    const again = render(<Preview projectId="a" title="Ocean facts" files={files('a')} working={false} />);
    await settle();
    expect(loads()).toEqual(['a']);
    expect(heldText(again)).toContain('Ocean facts');
    // Played by hand again, its trial counts from the load's answer; then the hold ends.
    await press(again);
    expect(loads()).toEqual(['a', 'a']);
    await play(TRIAL_MS);
    expect(heldPreview('a')).not.toBeNull();
    await answerAll();
    await play(TRIAL_MS - 1);
    expect(heldPreview('a')).not.toBeNull();
    await play(1);
    expect(heldPreview('a')).toBeNull();
  });

  it('a long composition is on trial for one whole pass of its timeline', async () => {
    holdPreview('a', 'crashed');
    const long = { 'index.html': files('a')['index.html'].replace('data-duration="2"', 'data-duration="30"') };
    const r = render(<Preview projectId="a" files={long} working={false} />);
    await settle();
    await act(async () => (r.container.querySelector('.preview-held button') as HTMLButtonElement).click());
    await settle();
    await answerAll();
    await play(30_000);
    expect(heldPreview('a')).not.toBeNull();
    await play(1_000);
    expect(heldPreview('a')).toBeNull();
  });

  it('plays on trial once the composition changes, and holds only its own project', async () => {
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
    // The agent changed a's composition: it plays, and the hold stays until it has played.
    await act(async () => r.rerender(<Preview projectId="a" files={changed('a')} working={false} />));
    await settle();
    expect(loads()).toEqual(['b', 'a']);
    expect(heldPreview('a')).not.toBeNull();
    await answerAll();
    await play(TRIAL_MS);
    expect(heldPreview('a')).toBeNull();
  });

  // The files the application writes itself are no change of the composition: a project that
  // had no gsap.min.js gets the application's copy at the next agent turn.
  it.each<{ name: string; extra: Record<string, string>; plays: boolean }>([
    { name: "the application's GSAP copy appearing", extra: { 'gsap.min.js': GSAP_COPY }, plays: false },
    { name: 'a gsap.min.js of other text', extra: { 'gsap.min.js': `${GSAP_COPY}\n// changed` }, plays: true },
    { name: 'a script of the composition', extra: { 'motion.js': 'gsap.to("#a", { x: 1 });' }, plays: true },
  ])('$name: played: $plays', async ({ extra, plays }) => {
    holdPreview('a', 'unresponsive');
    const r = render(<Preview projectId="a" files={files('a')} working={false} />);
    await settle();
    await act(async () => r.rerender(<Preview projectId="a" files={{ ...files('a'), ...extra }} working={false} />));
    await settle();
    expect(loads()).toEqual(plays ? ['a'] : []);
    expect(heldText(r) !== null).toBe(!plays);
  });

  it('the shell hears of a composition before its frame gets it, and that none runs once the frame has let go', async () => {
    events.length = 0;
    holdPreview('h', 'unresponsive');
    const r = render(<Preview projectId="a" files={files('a')} working={false} />);
    await settle();
    expect(events).toEqual(['live a', 'load a']);
    // A held project's frame gets nothing: once a's frame has let go, nothing runs.
    await act(async () => r.rerender(<Preview projectId="h" files={files('h')} working={false} />));
    await settle();
    expect(events).toEqual(['live a', 'load a', 'live none']);
    // Played by hand, it is named before it loads; the stage going ends it.
    await act(async () => (r.container.querySelector('.preview-held button') as HTMLButtonElement).click());
    await settle();
    expect(events.slice(3)).toEqual(['live h', 'load h']);
    cleanup();
    await settle();
    expect(events.slice(5)).toEqual(['live none']);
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
