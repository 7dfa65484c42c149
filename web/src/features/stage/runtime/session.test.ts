// The runtime page's load procedure with a fake player and fake timers: what reaches the page
// and when, for each way a composition can load.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { READY_WAIT_MS, RuntimeSession } from './session';

const FRAME_MS = 16;

function setup(options: { lint?: () => Promise<{ errors: string[]; warnings: string[] }> } = {}) {
  const posted: Record<string, unknown>[] = [];
  const postedAt: number[] = [];
  const calls: string[] = [];
  let loads = 0;
  const player = {
    pause: () => calls.push('pause'),
    play: () => calls.push('play'),
    seek: (t: number) => calls.push(`seek ${t}`),
    setDocument: (html: string) => calls.push(`document ${html}`),
    release: () => calls.push('release'),
  };
  const session = new RuntimeSession({
    player,
    postToParent: (m) => {
      posted.push(m);
      postedAt.push(Date.now());
    },
    prepare: (html, stamp) => `${html}#${stamp}`,
    newStamp: () => `s${++loads}`,
    lint: options.lint ?? (async () => ({ errors: [], warnings: [] })),
    nextFrame: () => new Promise((resolve) => setTimeout(resolve, FRAME_MS)),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  });
  const types = () => posted.map((m) => m.type);
  const done = () => posted.filter((m) => m.type === 'done');
  const errors = () => posted.filter((m) => m.type === 'error').map((m) => m.message);
  const answeredAt = () => postedAt[posted.findIndex((m) => m.type === 'done')];
  return { session, posted, calls, types, done, errors, answeredAt };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('greeting', () => {
  it('says ready at start and to every hello; other types get no answer', () => {
    const { session, types } = setup();
    session.start();
    session.fromParent({ type: 'hello' });
    session.fromParent({ type: 'hello' });
    session.fromParent({ type: 'reload' });
    session.fromParent('hello');
    expect(types()).toEqual(['ready', 'ready', 'ready']);
  });

  it('takes nothing but reporter messages from other windows', async () => {
    const { session, posted, calls } = setup();
    session.fromComposition({ type: 'load', html: '<p>', rootId: 'x', id: 1 });
    session.fromComposition({ type: 'hello' });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(posted).toEqual([]);
    expect(calls).toEqual([]);
  });
});

describe('load', () => {
  // [name, what happens after the document is set, expected error messages, done's error,
  //  whether it plays, earliest and latest answer in ms]
  type Script = (s: RuntimeSession) => Promise<void>;
  const at = (ms: number) => vi.advanceTimersByTimeAsync(ms);
  const rows: [string, Script, string[], string | null, boolean, number, number][] = [
    [
      'a good timeline plays',
      async (s) => {
        await at(300);
        s.playerReady();
        s.fromComposition({ type: 'gd-timelines', keys: ['main'], detail: '', stamp: 's1' });
      },
      [],
      null,
      true,
      300,
      400,
    ],
    [
      'a wrong timeline key',
      async (s) => {
        s.playerReady();
        s.fromComposition({ type: 'gd-timelines', keys: ['other'], detail: '', stamp: 's1' });
      },
      ['No timeline is registered for "main". End the script with window.__timelines["main"] = tl.'],
      'No timeline is registered for "main". End the script with window.__timelines["main"] = tl.',
      false,
      0,
      100,
    ],
    [
      'no key: the diagnosis follows a blank line',
      async (s) => {
        s.playerReady();
        await at(1000);
        s.fromComposition({ type: 'gd-timelines', keys: [], detail: 'gsap: object\nscripts: 2 (classic, module)', stamp: 's1' });
      },
      [
        'No timeline is registered for "main". End the script with window.__timelines["main"] = tl.\n\ngsap: object\nscripts: 2 (classic, module)',
      ],
      'No timeline is registered for "main". End the script with window.__timelines["main"] = tl.\n\ngsap: object\nscripts: 2 (classic, module)',
      false,
      1000,
      1100,
    ],
    [
      'keys that never come skip the check and play after 6 s',
      async (s) => {
        s.playerReady();
      },
      [],
      null,
      true,
      6000,
      6200,
    ],
    [
      'timelines reported just after ready: answered two frames later, with no poll between',
      async (s) => {
        await at(300);
        s.playerReady();
        await at(10);
        s.fromComposition({ type: 'gd-timelines', keys: ['main'], detail: '', stamp: 's1' });
      },
      [],
      null,
      true,
      310 + 2 * FRAME_MS,
      310 + 2 * FRAME_MS,
    ],
    [
      'a composition error ends the wait at once',
      async (s) => {
        await at(500);
        s.fromComposition({ type: 'gd-error', message: 'TypeError: x is not a function', stamp: 's1' });
      },
      ['TypeError: x is not a function'],
      'TypeError: x is not a function',
      false,
      500,
      500,
    ],
    [
      'a player error without a message',
      async (s) => {
        s.playerError({});
      },
      ['The composition failed to load.'],
      'The composition failed to load.',
      false,
      0,
      0,
    ],
    [
      'an error after ready still counts for the answer',
      async (s) => {
        s.playerReady();
        s.fromComposition({ type: 'gd-error', message: 'late', stamp: 's1' });
        s.fromComposition({ type: 'gd-timelines', keys: ['main'], stamp: 's1' });
      },
      ['late'],
      'late',
      true,
      0,
      100,
    ],
  ];

  it.each(rows)('%s', async (_name, script, errors, doneError, plays, earliest, latest) => {
    const t = setup();
    t.session.fromParent({ type: 'load', html: '<p>', rootId: 'main', id: 7 });
    expect(t.calls).toEqual(['pause', 'document <p>#s1']);
    const start = Date.now();
    await script(t.session);
    await vi.advanceTimersByTimeAsync(20_000);
    const answeredAt = t.answeredAt() - start;
    expect(t.errors()).toEqual(errors);
    expect(t.done()).toEqual([{ type: 'done', id: 7, error: doneError }]);
    // Every error reaches the page before the answer.
    expect(t.types().lastIndexOf('error')).toBeLessThan(t.types().indexOf('done'));
    expect(t.calls.includes('play')).toBe(plays);
    expect(answeredAt).toBeGreaterThanOrEqual(earliest);
    expect(answeredAt).toBeLessThanOrEqual(latest);
  });

  it('plays two animation frames after the check', async () => {
    const t = setup();
    t.session.fromParent({ type: 'load', html: '<p>', rootId: 'main', id: 1 });
    t.session.playerReady();
    t.session.fromComposition({ type: 'gd-timelines', keys: ['main'], stamp: 's1' });
    await vi.advanceTimersByTimeAsync(FRAME_MS);
    expect(t.calls).not.toContain('play');
    await vi.advanceTimersByTimeAsync(FRAME_MS);
    expect(t.calls).toContain('play');
  });

  it('a failing procedure is recorded and still answered', async () => {
    const t = setup();
    const session = new RuntimeSession({
      player: {
        pause() {},
        play() {},
        seek() {},
        setDocument() {
          throw new Error('no player');
        },
        release() {},
      },
      postToParent: (m) => t.posted.push(m),
      prepare: (h) => h,
      newStamp: () => 'x',
      lint: async () => ({ errors: [], warnings: [] }),
      nextFrame: async () => {},
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    });
    session.fromParent({ type: 'load', html: '', rootId: 'r', id: 3 });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(t.posted).toEqual([
      { type: 'error', message: 'no player' },
      { type: 'done', id: 3, error: 'no player' },
    ]);
  });
});

describe("a composition's reports without its load's stamp", () => {
  it.each([
    ['no stamp', {}],
    ['the stamp of no load yet', { stamp: 's2' }],
    ['the numbers the loads once had', { load: 1 }],
    ["the load's number as a stamp", { stamp: 1 }],
    ['an empty stamp', { stamp: '' }],
  ])('%s: ignored', async (_name, stamp) => {
    const t = setup();
    t.session.fromParent({ type: 'load', html: '<p>', rootId: 'main', id: 1 });
    t.session.playerReady();
    t.session.fromComposition({ type: 'gd-error', message: 'forged', ...stamp });
    t.session.fromComposition({ type: 'gd-timelines', keys: ['other'], detail: '', ...stamp });
    t.session.fromComposition({ type: 'gd-timelines', keys: ['main'], detail: '', stamp: 's1' });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(t.errors()).toEqual([]);
    expect(t.done()).toEqual([{ type: 'done', id: 1, error: null }]);
  });

  it('before any load, none is taken', async () => {
    const t = setup();
    t.session.fromComposition({ type: 'gd-error', message: 'forged', stamp: 's0' });
    t.session.fromComposition({ type: 'gd-error', message: 'forged', stamp: null });
    t.session.fromComposition({ type: 'gd-error', message: 'forged' });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(t.posted).toEqual([]);
  });
});

describe("the load's stamp", () => {
  it('is the one the page sends with the load; a load that brings none, or too short a one, gets a fresh one', async () => {
    const t = setup();
    const stamp = '0123456789abcdef0123456789abcdef';
    t.session.fromParent({ type: 'load', html: '<a>', rootId: 'a', id: 1, loadStamp: stamp });
    t.session.fromParent({ type: 'load', html: '<b>', rootId: 'b', id: 2, loadStamp: '1' });
    expect(t.calls).toEqual(['pause', `document <a>#${stamp}`, 'pause', 'document <b>#s1']);
    t.session.playerReady();
    t.session.fromComposition({ type: 'gd-error', message: 'from the replaced document', stamp });
    t.session.fromComposition({ type: 'gd-timelines', keys: ['b'], detail: '', stamp: 's1' });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(t.errors()).toEqual([]);
  });
});

describe("the page's stamp", () => {
  it('every message to the page carries the stamp the page last gave, from the first answer to a hello on', async () => {
    const t = setup();
    t.session.start();
    t.session.fromParent({ type: 'hello', stamp: 'p1' });
    t.session.fromParent({ type: 'load', html: '<p>', rootId: 'main', id: 1, stamp: 'p1' });
    t.session.fromComposition({ type: 'gd-error', message: 'TypeError: x', stamp: 's1' });
    await vi.advanceTimersByTimeAsync(20_000);
    // A message without one, or with an empty one, keeps it.
    t.session.fromParent({ type: 'hello' });
    t.session.fromParent({ type: 'hello', stamp: '' });
    t.session.fromParent({ type: 'release', stamp: 'p1' });
    expect(t.posted).toEqual([
      { type: 'ready' },
      { type: 'ready', stamp: 'p1' },
      { type: 'error', message: 'TypeError: x', stamp: 'p1' },
      { type: 'done', id: 1, error: 'TypeError: x', stamp: 'p1' },
      { type: 'ready', stamp: 'p1' },
      { type: 'ready', stamp: 'p1' },
      { type: 'released', stamp: 'p1' },
    ]);
  });
});

describe('a load replaced by a newer one', () => {
  it('answers both, and late messages of the old document do not touch the new load', async () => {
    const t = setup();
    t.session.fromParent({ type: 'load', html: '<a>', rootId: 'a', id: 1 });
    await vi.advanceTimersByTimeAsync(100);
    t.session.fromParent({ type: 'load', html: '<b>', rootId: 'b', id: 2 });
    expect(t.calls).toEqual(['pause', 'document <a>#s1', 'pause', 'document <b>#s2']);
    // Still in flight from the first document.
    t.session.fromComposition({ type: 'gd-error', message: 'old error', stamp: 's1' });
    t.session.fromComposition({ type: 'gd-timelines', keys: ['a'], detail: '', stamp: 's1' });
    t.session.playerReady();
    await vi.advanceTimersByTimeAsync(200);
    t.session.fromComposition({ type: 'gd-timelines', keys: ['b'], detail: '', stamp: 's2' });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(t.errors()).toEqual([]);
    expect(t.done()).toEqual([
      { type: 'done', id: 1, error: null },
      { type: 'done', id: 2, error: null },
    ]);
    expect(t.calls.filter((c) => c === 'play')).toEqual(['play']);
  });

  it('a load still waiting for its player is answered when replaced, and its wait says nothing of the new one', async () => {
    const t = setup();
    t.session.fromParent({ type: 'load', html: '<a>', rootId: 'a', id: 1 });
    await vi.advanceTimersByTimeAsync(11_000);
    t.session.fromParent({ type: 'load', html: '<b>', rootId: 'b', id: 2 });
    await vi.advanceTimersByTimeAsync(0);
    expect(t.done()).toEqual([{ type: 'done', id: 1, error: null }]);
    await vi.advanceTimersByTimeAsync(11_000);
    // The first load's wait would have ended here: nothing is said of either load.
    expect(t.posted.filter((m) => m.type !== 'done')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(t.posted.filter((m) => m.type !== 'done')).toEqual([{ type: 'loading', id: 2 }]);
    expect(t.errors()).toEqual([]);
  });
});

describe('a player that takes longer than the ready wait', () => {
  // A busy computer: the composition is fine, only slow to get ready.
  it('is still loading, not a problem: no error, no answer, and a late ready plays and answers without an error', async () => {
    const t = setup();
    t.session.fromParent({ type: 'load', html: '<p>', rootId: 'main', id: 5 });
    await vi.advanceTimersByTimeAsync(READY_WAIT_MS - 1);
    expect(t.posted).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.posted).toEqual([{ type: 'loading', id: 5 }]);
    // Minutes later it is still waiting, and has said so once.
    await vi.advanceTimersByTimeAsync(300_000);
    expect(t.posted).toEqual([{ type: 'loading', id: 5 }]);
    expect(t.calls).not.toContain('play');
    t.session.fromComposition({ type: 'gd-timelines', keys: ['main'], detail: '', stamp: 's1' });
    t.session.playerReady();
    await vi.advanceTimersByTimeAsync(FRAME_MS * 2);
    expect(t.calls).toContain('play');
    expect(t.posted).toEqual([
      { type: 'loading', id: 5 },
      { type: 'done', id: 5, error: null },
    ]);
  });

  it('a late ready still has its timelines checked', async () => {
    const t = setup();
    t.session.fromParent({ type: 'load', html: '<p>', rootId: 'main', id: 5 });
    await vi.advanceTimersByTimeAsync(20_000);
    t.session.playerReady();
    t.session.fromComposition({ type: 'gd-timelines', keys: ['other'], detail: '', stamp: 's1' });
    await vi.advanceTimersByTimeAsync(FRAME_MS * 2);
    const error = 'No timeline is registered for "main". End the script with window.__timelines["main"] = tl.';
    expect(t.errors()).toEqual([error]);
    expect(t.done()).toEqual([{ type: 'done', id: 5, error }]);
    expect(t.calls).not.toContain('play');
  });

  it('an error of the composition after the notice ends the load with that error', async () => {
    const t = setup();
    t.session.fromParent({ type: 'load', html: '<p>', rootId: 'main', id: 5 });
    await vi.advanceTimersByTimeAsync(15_000);
    t.session.fromComposition({ type: 'gd-error', message: 'TypeError: late', stamp: 's1' });
    await vi.advanceTimersByTimeAsync(0);
    expect(t.posted).toEqual([
      { type: 'loading', id: 5 },
      { type: 'error', message: 'TypeError: late' },
      { type: 'done', id: 5, error: 'TypeError: late' },
    ]);
  });
});

describe('check', () => {
  it('stops at the first time after which an error exists, then returns to 0 and plays', async () => {
    const t = setup();
    t.session.fromParent({ type: 'load', html: '<p>', rootId: 'main', id: 3 });
    t.session.playerReady();
    t.session.fromComposition({ type: 'gd-timelines', keys: ['main'], stamp: 's1' });
    await vi.advanceTimersByTimeAsync(FRAME_MS * 2);
    t.calls.length = 0;
    t.session.fromParent({ type: 'check', times: [1, 2, 3], id: 4 });
    expect(t.calls).toEqual(['pause', 'seek 1']);
    await vi.advanceTimersByTimeAsync(FRAME_MS * 2);
    expect(t.calls).toEqual(['pause', 'seek 1', 'seek 2']);
    t.session.fromComposition({ type: 'gd-error', message: 'boom at 2', stamp: 's1' });
    await vi.advanceTimersByTimeAsync(FRAME_MS * 2);
    expect(t.calls).toEqual(['pause', 'seek 1', 'seek 2', 'seek 0', 'play']);
    expect(t.done()).toEqual([
      { type: 'done', id: 3, error: null },
      { type: 'done', id: 4, error: 'boom at 2' },
    ]);
  });
});

describe('lint', () => {
  it('answers with the report under the request id', async () => {
    const report = { errors: ['e (c)'], warnings: [] };
    const t = setup({ lint: async () => report });
    t.session.fromParent({ type: 'lint', html: '<p>', id: 9 });
    await vi.advanceTimersByTimeAsync(0);
    expect(t.posted).toEqual([{ type: 'linted', id: 9, report }]);
  });
});

describe('release', () => {
  it('lets the player go of its document before saying so to the page', () => {
    const t = setup();
    t.session.fromParent({ type: 'release' });
    expect([t.calls, t.types()]).toEqual([['release'], ['released']]);
  });
});
