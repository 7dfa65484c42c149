// What the shell hears of the compositions running: the newest one that still runs, in order,
// and never a wait without a limit before a composition may run.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LivePreviews, TELL_WAIT_MS } from './livePreview';

describe('LivePreviews', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('names the newest composition still running, and none once every frame has let go', async () => {
    const told: Array<string | null> = [];
    const live = new LivePreviews(async (id) => void told.push(id));
    const a = live.start('a');
    await a.told;
    // The next project's composition starts while a's frame still lets go.
    const b = live.start('b');
    await b.told;
    a.run.end();
    a.run.end();
    expect(told).toEqual(['a', 'b']);
    // The newest goes first: the one before it, still running, is named again.
    const c = live.start('c');
    const d = live.start('c');
    await Promise.all([c.told, d.told]);
    d.run.end();
    expect(told).toEqual(['a', 'b', 'c']);
    c.run.end();
    expect(told).toEqual(['a', 'b', 'c', 'b']);
    b.run.end();
    expect([told.at(-1), live.current]).toEqual([null, null]);
  });

  it.each([
    { name: 'a shell that never answers', tell: () => new Promise(() => {}), waits: TELL_WAIT_MS },
    { name: 'a shell that refuses', tell: () => Promise.reject(new Error('plugin:preview|live is not allowed')), waits: 0 },
  ])('with $name, the composition still runs, after $waits ms', async ({ tell, waits }) => {
    const live = new LivePreviews(tell);
    let ran = false;
    void live.start('a').told.then(() => (ran = true));
    if (waits > 0) {
      await vi.advanceTimersByTimeAsync(waits - 1);
      expect(ran).toBe(false);
    }
    await vi.advanceTimersByTimeAsync(1);
    expect(ran).toBe(true);
  });
});
