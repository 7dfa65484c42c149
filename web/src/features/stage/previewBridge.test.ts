// The page's side of the preview protocol against a fake frame and fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  LINT_TOO_SLOW,
  PreviewBridge,
  RELEASE_LIMIT_MS,
  RELEASE_TICK_MS,
  RELEASE_WAIT_MS,
  TOO_SLOW,
  type MessageHost,
} from './previewBridge';

type Listener = (event: { data: unknown; source: unknown }) => void;

function setup() {
  const sent: { message: Record<string, unknown>; target: string; at: number }[] = [];
  const frameWindow = {
    postMessage: (message: unknown, target: string) => sent.push({ message: message as Record<string, unknown>, target, at: Date.now() }),
  };
  const otherWindow = { postMessage() {} };
  const listeners = new Set<Listener>();
  const host: MessageHost = {
    addEventListener: (_t, l) => listeners.add(l),
    removeEventListener: (_t, l) => listeners.delete(l),
  };
  const errors: string[] = [];
  const bridge = new PreviewBridge({ contentWindow: frameWindow }, (m) => errors.push(m), host);
  // The bridge's stamp, as its first hello carries it.
  const stamp = sent[0].message.stamp;
  // A message as the frame's runtime sends it: stamped with the bridge's stamp, unless `data`
  // says otherwise.
  const deliver = (data: unknown, source: unknown = frameWindow) => {
    const stamped = data && typeof data === 'object' && !('stamp' in data) ? { ...data, stamp } : data;
    for (const l of [...listeners]) l({ data: stamped, source });
  };
  const unstamped = (message: Record<string, unknown>) =>
    Object.fromEntries(Object.entries(message).filter(([key]) => key !== 'stamp' && key !== 'loadStamp'));
  const requests = () => sent.filter((s) => s.message.type !== 'hello').map((s) => unstamped(s.message));
  return { bridge, sent, deliver, errors, listeners, otherWindow, requests, stamp, unstamped };
}

const HELLO_EVERY = 100;

beforeEach(() => vi.useFakeTimers({ now: 0 }));
afterEach(() => vi.useRealTimers());

describe('PreviewBridge', () => {
  it('says hello every 100 ms to any origin until the first ready', async () => {
    const t = setup();
    await vi.advanceTimersByTimeAsync(350);
    expect(t.sent.map((s) => [t.unstamped(s.message), s.target, s.at])).toEqual([
      [{ type: 'hello' }, '*', 0],
      [{ type: 'hello' }, '*', 100],
      [{ type: 'hello' }, '*', 200],
      [{ type: 'hello' }, '*', 300],
    ]);
    t.deliver({ type: 'ready' }, t.otherWindow);
    await vi.advanceTimersByTimeAsync(100);
    expect(t.sent).toHaveLength(5);
    t.deliver({ type: 'ready' });
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.sent).toHaveLength(5);
  });

  it('holds requests until the handshake, then numbers them from 1', async () => {
    const t = setup();
    const first = t.bridge.load('<a>', 'a');
    const second = t.bridge.check([1, 2]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.requests()).toEqual([]);
    t.deliver({ type: 'ready' });
    await vi.advanceTimersByTimeAsync(0);
    expect(t.requests()).toEqual([
      { type: 'load', html: '<a>', rootId: 'a', id: 1 },
      { type: 'check', times: [1, 2], id: 2 },
    ]);
    t.deliver({ type: 'done', id: 2, error: 'late error' });
    t.deliver({ type: 'done', id: 1, error: null });
    await expect(first).resolves.toBeNull();
    await expect(second).resolves.toBe('late error');
    const third = t.bridge.lint('<c>');
    await vi.advanceTimersByTimeAsync(0);
    expect(t.requests()[2]).toEqual({ type: 'lint', html: '<c>', id: 3 });
    t.deliver({ type: 'linted', id: 3, report: { errors: ['e'], warnings: [] } });
    await expect(third).resolves.toEqual({ errors: ['e'], warnings: [] });
  });

  it('gives a check or a lint up after 20 s and ignores the late answer', async () => {
    const t = setup();
    t.deliver({ type: 'ready' });
    const check = t.bridge.check([1]);
    const lint = t.bridge.lint('<a>');
    let settled = false;
    void check.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(19_999);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(check).resolves.toBe(TOO_SLOW);
    await expect(lint).resolves.toEqual(LINT_TOO_SLOW);
    t.deliver({ type: 'done', id: 1, error: 'too late' });
    const next = t.bridge.check([2]);
    await vi.advanceTimersByTimeAsync(0);
    t.deliver({ type: 'done', id: 1, error: 'still too late' });
    t.deliver({ type: 'done', id: 3, error: null });
    await expect(next).resolves.toBeNull();
  });

  // A busy computer: the runtime page is slow to start or the player slow to get ready.
  describe('a load that takes long', () => {
    it('is reported slow once, after 20 s counted from the call (the handshake included), and its late answer still counts', async () => {
      const t = setup();
      const slow: number[] = [];
      const load = t.bridge.load('<a>', 'a', () => slow.push(Date.now()));
      let settled = false;
      void load.then(() => (settled = true));
      await vi.advanceTimersByTimeAsync(15_000);
      t.deliver({ type: 'ready' });
      await vi.advanceTimersByTimeAsync(4_999);
      expect(slow).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(slow).toEqual([20_000]);
      await vi.advanceTimersByTimeAsync(300_000);
      expect(slow).toEqual([20_000]);
      expect(settled).toBe(false);
      t.deliver({ type: 'done', id: 1, error: null });
      await expect(load).resolves.toBeNull();
      expect(t.errors).toEqual([]);
    });

    it("is reported slow when the runtime says it is still loading, once, and only for the runtime's own word on that load", async () => {
      const t = setup();
      t.deliver({ type: 'ready' });
      const slow: string[] = [];
      const first = t.bridge.load('<a>', 'a', () => slow.push('a'));
      const second = t.bridge.load('<b>', 'b', () => slow.push('b'));
      await vi.advanceTimersByTimeAsync(0);
      t.deliver({ type: 'loading', id: 2 }, t.otherWindow);
      t.deliver({ type: 'loading', id: 7 });
      t.deliver({ type: 'loading' });
      expect(slow).toEqual([]);
      t.deliver({ type: 'loading', id: 2 });
      t.deliver({ type: 'loading', id: 2 });
      expect(slow).toEqual(['b']);
      await vi.advanceTimersByTimeAsync(20_000);
      expect(slow).toEqual(['b', 'a']);
      t.deliver({ type: 'done', id: 2, error: 'TypeError: late' });
      t.deliver({ type: 'done', id: 1, error: null });
      await expect(second).resolves.toBe('TypeError: late');
      await expect(first).resolves.toBeNull();
    });

    it('is neither answered nor reported slow once the bridge is destroyed', async () => {
      const t = setup();
      const slow: string[] = [];
      const before = t.bridge.load('<a>', 'a', () => slow.push('before the handshake'));
      t.deliver({ type: 'ready' });
      const after = t.bridge.load('<b>', 'b', () => slow.push('after'));
      await vi.advanceTimersByTimeAsync(0);
      t.bridge.destroy();
      t.deliver({ type: 'done', id: 1, error: 'x' });
      await vi.advanceTimersByTimeAsync(60_000);
      expect(slow).toEqual([]);
      let settled = false;
      void Promise.race([before, after]).then(() => (settled = true));
      await vi.advanceTimersByTimeAsync(0);
      expect(settled).toBe(false);
    });
  });

  it('ignores answers and errors from any other window', async () => {
    const t = setup();
    t.deliver({ type: 'ready' });
    const load = t.bridge.load('<a>', 'a');
    await vi.advanceTimersByTimeAsync(0);
    t.deliver({ type: 'done', id: 1, error: 'forged' }, t.otherWindow);
    t.deliver({ type: 'error', message: 'forged' }, t.otherWindow);
    t.deliver({ type: 'done', id: 1, error: null });
    await expect(load).resolves.toBeNull();
    expect(t.errors).toEqual([]);
  });

  it('stamps every message to the frame with one random stamp of its own, and takes only messages that carry it back', async () => {
    const t = setup();
    const other = setup();
    expect(t.stamp).toMatch(/^[0-9a-f]{32}$/);
    expect(other.stamp).not.toBe(t.stamp);
    // From the frame's own window: a runtime that was never given the stamp, one that was given
    // another frame's, and one that says a number.
    for (const stamp of [undefined, other.stamp, 1, '']) {
      t.deliver({ type: 'ready', stamp });
      t.deliver({ type: 'error', message: 'forged', stamp });
    }
    await vi.advanceTimersByTimeAsync(HELLO_EVERY);
    expect(t.errors).toEqual([]);
    const load = t.bridge.load('<a>', 'a');
    await vi.advanceTimersByTimeAsync(0);
    expect(t.requests()).toEqual([]);
    t.deliver({ type: 'ready' });
    await vi.advanceTimersByTimeAsync(0);
    t.deliver({ type: 'done', id: 1, error: 'forged', stamp: other.stamp });
    t.deliver({ type: 'done', id: 1, error: null });
    await expect(load).resolves.toBeNull();
    expect(new Set(t.sent.map((s) => s.message.stamp))).toEqual(new Set([t.stamp]));
    // Each load brings the stamp its composition's reports are to carry, random and its own.
    void t.bridge.load('<b>', 'b');
    await vi.advanceTimersByTimeAsync(0);
    const loadStamps = t.sent.filter((s) => s.message.type === 'load').map((s) => s.message.loadStamp);
    expect(loadStamps).toHaveLength(2);
    expect(loadStamps[0]).toMatch(/^[0-9a-f]{32}$/);
    expect(new Set([...loadStamps, t.stamp]).size).toBe(3);
  });

  it("passes the runtime's own non-empty errors on", () => {
    const t = setup();
    t.deliver({ type: 'error', message: 'TypeError: a' });
    t.deliver({ type: 'error', message: '' });
    t.deliver({ type: 'error' });
    t.deliver({ type: 'error', message: 'b' });
    expect(t.errors).toEqual(['TypeError: a', 'b']);
  });

  it('destroy stops listening and greeting', async () => {
    const t = setup();
    t.bridge.destroy();
    expect(t.listeners.size).toBe(0);
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.sent).toHaveLength(1);
  });

  describe('release', () => {
    it("tells the runtime to let go, drops every other message from then on, and ends on the runtime's own word", async () => {
      const t = setup();
      t.deliver({ type: 'ready' });
      const load = t.bridge.load('<a>', 'a', () => t.errors.push('slow'));
      await vi.advanceTimersByTimeAsync(0);
      let ended = false;
      void t.bridge.release().then(() => (ended = true));
      expect(t.requests().at(-1)).toEqual({ type: 'release' });
      t.deliver({ type: 'done', id: 1, error: 'late' });
      t.deliver({ type: 'error', message: 'late' });
      t.deliver({ type: 'released' }, t.otherWindow);
      await vi.advanceTimersByTimeAsync(RELEASE_WAIT_MS / 2);
      expect([ended, t.errors]).toEqual([false, []]);
      t.deliver({ type: 'released' });
      await vi.advanceTimersByTimeAsync(0);
      expect([ended, t.listeners.size]).toEqual([true, 0]);
      // The load waiting when the frame went is never answered nor reported slow.
      await vi.advanceTimersByTimeAsync(60_000);
      expect(t.errors).toEqual([]);
      void load;
    });

    it('ends at once for a runtime that never answered, and after the wait for one that says nothing', async () => {
      const silent = setup();
      await expect(silent.bridge.release()).resolves.toBeUndefined();
      expect([silent.requests(), silent.listeners.size]).toEqual([[], 0]);

      const mute = setup();
      mute.deliver({ type: 'ready' });
      let ended = false;
      void mute.bridge.release().then(() => (ended = true));
      await vi.advanceTimersByTimeAsync(RELEASE_WAIT_MS - 1);
      expect(ended).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect([ended, mute.listeners.size]).toEqual([true, 0]);
      await expect(mute.bridge.release()).resolves.toBeUndefined();
      expect(mute.requests().filter((m) => m.type === 'release')).toHaveLength(1);
    });

    it("takes only its own frame's word with its stamp: a going frame's forged word does not end it early", async () => {
      const t = setup();
      const other = setup();
      t.deliver({ type: 'ready' });
      let ended = false;
      void t.bridge.release().then(() => (ended = true));
      t.deliver({ type: 'released', stamp: other.stamp });
      t.deliver({ type: 'released', stamp: undefined });
      t.deliver({ type: 'released' }, other.otherWindow);
      await vi.advanceTimersByTimeAsync(0);
      expect(ended).toBe(false);
    });

    // The web process's thread kept busy (the next project's load, a busy computer): the page's
    // ticks come late, each `lateMs` after its time.
    const busyTicks = async (count: number, lateMs: number) => {
      for (let i = 0; i < count; i++) {
        vi.setSystemTime(Date.now() + lateMs);
        await vi.advanceTimersByTimeAsync(RELEASE_TICK_MS);
      }
    };

    it('is counted in time the thread was free: a busy but honest runtime that answers late still lets go first', async () => {
      const t = setup();
      t.deliver({ type: 'ready' });
      let ended = false;
      void t.bridge.release().then(() => (ended = true));
      const start = Date.now();
      // Each tick 150 ms late: 15 ticks take 3 s of the clock but only 750 ms of free time.
      await busyTicks(15, 150);
      expect([Date.now() - start, ended, t.listeners.size]).toEqual([3_000, false, 1]);
      t.deliver({ type: 'released' });
      await vi.advanceTimersByTimeAsync(0);
      expect([ended, t.listeners.size]).toEqual([true, 0]);
    });

    it('ends for a runtime that says nothing after its free time, and at the latest after the limit however busy the thread', async () => {
      const quiet = setup();
      quiet.deliver({ type: 'ready' });
      let ended = false;
      void quiet.bridge.release().then(() => (ended = true));
      await busyTicks(RELEASE_WAIT_MS / RELEASE_TICK_MS - 1, 150);
      expect(ended).toBe(false);
      await busyTicks(1, 150);
      expect([ended, quiet.listeners.size]).toEqual([true, 0]);

      const hogged = setup();
      hogged.deliver({ type: 'ready' });
      let gone = false;
      void hogged.bridge.release().then(() => (gone = true));
      const start = Date.now();
      // Each tick a whole second late.
      while (!gone) await busyTicks(1, 1_000);
      expect(Date.now() - start).toBeGreaterThanOrEqual(RELEASE_LIMIT_MS);
      expect(Date.now() - start).toBeLessThan(RELEASE_LIMIT_MS + 1_000 + RELEASE_TICK_MS);
      expect(hogged.listeners.size).toBe(0);
    });

    it('ends when the bridge is destroyed while it waits, and stops listening', async () => {
      const t = setup();
      t.deliver({ type: 'ready' });
      let ended = false;
      void t.bridge.release().then(() => (ended = true));
      expect(t.listeners.size).toBe(1);
      t.bridge.destroy();
      await vi.advanceTimersByTimeAsync(0);
      expect([ended, t.listeners.size]).toEqual([true, 0]);
    });
  });
});
