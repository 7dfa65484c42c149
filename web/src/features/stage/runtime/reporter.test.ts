// The reporter's hook for what the HyperFrames runtime catches: an error the composition's
// timeline callbacks throw while the runtime seeks or plays reaches the runtime page as the
// composition's error, stamped with its load's stamp; the runtime's other catches do not.
import { describe, expect, it } from 'vitest';
import { reporterScript } from './reporter';

interface Hooked {
  __hf: { onSwallowed(report: unknown): void; kept?: number };
}

// Runs the reporter with its own window and parent, recording what it posts.
function run(stamp: string, existing?: object) {
  const posted: unknown[] = [];
  const win: Record<string, unknown> = { addEventListener: () => {}, __hf: existing };
  const parent = { postMessage: (message: unknown) => posted.push(message) };
  const doc = { addEventListener: () => {} };
  new Function('window', 'parent', 'document', reporterScript(stamp))(win, parent, doc);
  return { hooked: win as unknown as Hooked, posted };
}

describe("the reporter and the runtime's caught errors", () => {
  it.each<[string, unknown, unknown[]]>([
    [
      'an Error thrown by a timeline callback',
      { label: 'runtime.init.transport.seek', error: new TypeError('draw is not a function') },
      [{ type: 'gd-error', message: 'TypeError: draw is not a function', stamp: 'c3' }],
    ],
    [
      'a thrown text',
      { label: 'runtime.init.transport.seek', error: 'bad frame' },
      [{ type: 'gd-error', message: 'bad frame', stamp: 'c3' }],
    ],
    ["the runtime's own housekeeping", { label: 'runtime.media.preseek', error: new Error('not ready') }, []],
    ['a report without a label', { error: new Error('x') }, []],
    ['no report', undefined, []],
  ])('%s', (_name, report, expected) => {
    const { hooked, posted } = run('c3');
    hooked.__hf.onSwallowed(report);
    expect(posted).toEqual(expected);
  });

  it('posts each text once: a failing callback fails on every frame', () => {
    const { hooked, posted } = run('b2');
    const seek = (message: string) => hooked.__hf.onSwallowed({ label: 'runtime.init.transport.seek', error: new Error(message) });
    for (const message of ['a', 'a', 'b', 'a', 'b']) seek(message);
    expect(posted).toEqual([
      { type: 'gd-error', message: 'Error: a', stamp: 'b2' },
      { type: 'gd-error', message: 'Error: b', stamp: 'b2' },
    ]);
  });

  it('keeps what the runtime already put on its object', () => {
    const existing = { kept: 1 };
    const { hooked } = run('a1', existing);
    expect(hooked.__hf).toBe(existing);
    expect(hooked.__hf.kept).toBe(1);
    expect(typeof hooked.__hf.onSwallowed).toBe('function');
  });
});
