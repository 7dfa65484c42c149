import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FramePool, SPARE_DELAY_MS } from './framePool';
import type { PreviewBridge } from './previewBridge';

const URL_ = 'gdpreview://localhost/runtime.html';

// A pool in a box of the document, with bridges that record what reaches them.
function setup(oneFrame = false, holdReleases = false) {
  const box = document.createElement('div');
  document.body.appendChild(box);
  const bridges: Array<{
    frame: HTMLIFrameElement;
    destroyed: boolean;
    released: Promise<void>;
    // Ends the release: the runtime has let go of its composition.
    letGo(): void;
    report(message: string): void;
  }> = [];
  const pool = new FramePool(box, {
    url: URL_,
    title: 'Video preview',
    oneFrame,
    bridge: (frame, onAsyncError) => {
      let letGo = () => {};
      const released = new Promise<void>((resolve) => (letGo = resolve));
      const entry = {
        frame,
        destroyed: false,
        released,
        letGo: () => letGo(),
        report: (message: string) => entry.destroyed || onAsyncError(message),
      };
      if (!holdReleases) letGo();
      bridges.push(entry);
      return {
        destroy: () => (entry.destroyed = true),
        release: () => {
          entry.destroyed = true;
          return entry.released;
        },
      } as unknown as PreviewBridge;
    },
  });
  // Every frame that left the box, in order.
  const removed: Node[] = [];
  const watch = new MutationObserver((records) => records.forEach((r) => removed.push(...r.removedNodes)));
  watch.observe(box, { childList: true });
  const settle = async () => {
    await Promise.resolve();
    watch.takeRecords().forEach((r) => removed.push(...r.removedNodes));
  };
  return { box, pool, bridges, removed, settle, frames: () => [...box.querySelectorAll('iframe')] };
}

describe('FramePool', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  it('gives the first project a new frame of the runtime page, sandboxed to scripts, shown', () => {
    const t = setup();
    const shown = t.pool.take(() => {});
    expect(t.frames()).toEqual([shown.frame]);
    const f = shown.frame;
    expect([f.getAttribute('src'), f.getAttribute('sandbox'), f.title, f.className]).toEqual([
      URL_,
      'allow-scripts',
      'Video preview',
      'preview-frame',
    ]);
    expect(f.hasAttribute('aria-hidden') || f.hasAttribute('tabindex')).toBe(false);
  });

  it('starts the spare only after the delay, hidden, and hands that same element, never moved, to the next project', async () => {
    const t = setup();
    const first = t.pool.take(() => {});
    t.pool.prepareSpare();
    t.pool.prepareSpare();
    await vi.advanceTimersByTimeAsync(SPARE_DELAY_MS - 1);
    expect(t.frames()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    const [, spare] = t.frames();
    expect(t.frames()).toHaveLength(2);
    expect([spare.className, spare.getAttribute('aria-hidden'), spare.tabIndex, spare.getAttribute('src')]).toEqual([
      'preview-spare',
      'true',
      -1,
      URL_,
    ]);
    // The next project: its frame is the spare; the previous one is gone before it is shown.
    first.release();
    const second = t.pool.take(() => {});
    await t.settle();
    expect(second.frame).toBe(spare);
    expect(t.frames()).toEqual([spare]);
    expect(t.removed).toEqual([first.frame]);
    expect([spare.className, spare.hasAttribute('aria-hidden'), spare.hasAttribute('tabindex')]).toEqual(['preview-frame', false, false]);
    expect(t.bridges.map((b) => b.frame)).toEqual([first.frame, spare]);
  });

  it('empties and removes a released frame and stops its bridge; a second release changes nothing', async () => {
    const t = setup();
    const shown = t.pool.take(() => {});
    shown.release();
    shown.release();
    await t.settle();
    expect(t.bridges[0].destroyed).toBe(true);
    expect(shown.frame.getAttribute('src')).toBe('about:blank');
    expect(t.frames()).toEqual([]);
    expect(t.removed).toEqual([shown.frame]);
  });

  it('hides a released frame at once and removes it only once its runtime has let go of its composition', async () => {
    const t = setup(false, true);
    const shown = t.pool.take(() => {});
    // The release resolves once nothing of the composition runs any more: the frame emptied.
    let emptied: string | null = null;
    void shown.release().then(() => (emptied = shown.frame.getAttribute('src')));
    await t.settle();
    expect(emptied).toBeNull();
    expect([t.frames(), shown.frame.className, shown.frame.getAttribute('aria-hidden'), shown.frame.tabIndex]).toEqual([
      [shown.frame],
      'preview-going',
      'true',
      -1,
    ]);
    expect(shown.frame.getAttribute('src')).toBe(URL_);
    t.bridges[0].letGo();
    await t.settle();
    expect([t.frames(), shown.frame.getAttribute('src')]).toEqual([[], 'about:blank']);
    expect(emptied).toBe('about:blank');
  });

  it("drops the spare runtime's error reports, and passes them on once it shows a project, to that project only", async () => {
    const t = setup();
    const first: string[] = [];
    const second: string[] = [];
    const a = t.pool.take((m) => first.push(m));
    t.pool.prepareSpare();
    await vi.advanceTimersByTimeAsync(SPARE_DELAY_MS);
    t.bridges[1].report('before it was shown');
    a.release();
    t.bridges[0].report('from the released frame');
    t.pool.take((m) => second.push(m));
    t.bridges[1].report('TypeError: x');
    expect(first).toEqual([]);
    expect(second).toEqual(['TypeError: x']);
  });

  it('a project opened before the spare was made gets a new frame, and the spare is not made later', async () => {
    const t = setup();
    const a = t.pool.take(() => {});
    t.pool.prepareSpare();
    await vi.advanceTimersByTimeAsync(SPARE_DELAY_MS / 2);
    a.release();
    const b = t.pool.take(() => {});
    await vi.advanceTimersByTimeAsync(SPARE_DELAY_MS * 4);
    expect(t.frames()).toEqual([b.frame]);
    expect(b.frame).not.toBe(a.frame);
  });

  it('on dispose removes the spare and makes none afterwards', async () => {
    const t = setup();
    const a = t.pool.take(() => {});
    t.pool.prepareSpare();
    await vi.advanceTimersByTimeAsync(SPARE_DELAY_MS);
    t.pool.dispose();
    a.release();
    t.pool.prepareSpare();
    await vi.advanceTimersByTimeAsync(SPARE_DELAY_MS * 4);
    expect(t.frames()).toEqual([]);
    expect(t.bridges.every((b) => b.destroyed)).toBe(true);
  });

  it("in the benchmark's one-frame baseline, keeps one frame and one bridge for every project and makes no spare", async () => {
    const t = setup(true);
    const errors: string[] = [];
    const a = t.pool.take((m) => errors.push(`a ${m}`));
    t.pool.prepareSpare();
    await vi.advanceTimersByTimeAsync(SPARE_DELAY_MS * 4);
    a.release();
    const b = t.pool.take((m) => errors.push(`b ${m}`));
    t.bridges[0].report('x');
    expect([b.frame, b.bridge]).toEqual([a.frame, a.bridge]);
    expect([t.frames(), t.bridges.length, errors]).toEqual([[a.frame], 1, ['b x']]);
    t.pool.dispose();
    await t.settle();
    expect(t.frames()).toEqual([]);
  });
});
