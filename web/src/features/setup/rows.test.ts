// The setup rows from the tool status, the engine row's button, the FFmpeg hint by platform and
// the install log's cap.
import { afterEach, describe, expect, it } from 'vitest';
import type { DepsStatus } from '../../bridge/records';
import { loadLanguage } from '../../i18n/translate';
import { appendLogLine, checkRows, engineRow, ffmpegHint, PAGES, unansweredNames, withoutOwnName } from './rows';

afterEach(() => loadLanguage('en'));

const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15';
const base: DepsStatus = {
  node: 'v22.3.0',
  nodeOk: true,
  ffmpeg: '6.1.1',
  engine: '0.8.200',
  engineExpected: '0.8.200',
  chrome: true,
  claude: '2.1.0 (Claude Code)',
  codex: null,
  ready: true,
};
const status = (change: Partial<DepsStatus>): DepsStatus => ({ ...base, ...change });

describe('the check rows', () => {
  const cases: [string, Partial<DepsStatus>, [string, string, boolean, string][]][] = [
    [
      'everything present',
      {},
      [
        ['Node.js 22 or newer', 'Found v22.3.0', true, PAGES.node],
        ['FFmpeg', 'Found 6.1.1', true, PAGES.ffmpeg],
        ['Claude Code or ChatGPT', 'Claude Code 2.1.0', true, PAGES.claude],
      ],
    ],
    [
      'Node.js older than 22, FFmpeg missing, both agents',
      { node: 'v20.11.1', nodeOk: false, ffmpeg: null, codex: '0.171.0' },
      [
        ['Node.js 22 or newer', 'Found v20.11.1', false, PAGES.node],
        ['FFmpeg', 'Not found. Install it with: sudo apt install ffmpeg', false, PAGES.ffmpeg],
        ['Claude Code or ChatGPT', 'Claude Code 2.1.0 · ChatGPT 0.171.0', true, PAGES.claude],
      ],
    ],
    [
      'nothing found, no agents',
      { node: null, nodeOk: false, claude: null },
      [
        ['Node.js 22 or newer', 'Not found', false, PAGES.node],
        ['FFmpeg', 'Found 6.1.1', true, PAGES.ffmpeg],
        ['Claude Code or ChatGPT', 'Neither is installed', false, PAGES.claude],
      ],
    ],
    [
      'only Codex',
      { claude: null, codex: '0.171.0' },
      [
        ['Node.js 22 or newer', 'Found v22.3.0', true, PAGES.node],
        ['FFmpeg', 'Found 6.1.1', true, PAGES.ffmpeg],
        ['Claude Code or ChatGPT', 'ChatGPT 0.171.0', true, PAGES.claude],
      ],
    ],
    [
      // A program that did not answer in time is missing, but its row does not say "not found".
      'Node.js, FFmpeg and Claude Code did not answer in time',
      { node: null, nodeOk: false, ffmpeg: null, claude: null, unanswered: ['node', 'ffmpeg', 'claude'] },
      [
        ['Node.js 22 or newer', 'Did not answer in time', false, PAGES.node],
        ['FFmpeg', 'Did not answer in time', false, PAGES.ffmpeg],
        ['Claude Code or ChatGPT', 'Did not answer in time', false, PAGES.claude],
      ],
    ],
    [
      // The row shows what was found: a first node that hung, an older one that answered.
      'one node did not answer and another is too old; Codex answered where Claude Code did not',
      { node: 'v18.19.0', nodeOk: false, claude: null, codex: '0.171.0', unanswered: ['node', 'claude'] },
      [
        ['Node.js 22 or newer', 'Found v18.19.0', false, PAGES.node],
        ['FFmpeg', 'Found 6.1.1', true, PAGES.ffmpeg],
        ['Claude Code or ChatGPT', 'ChatGPT 0.171.0', true, PAGES.claude],
      ],
    ],
  ];
  it.each(cases)('%s', (_, change, expected) => {
    const rows = checkRows(status(change), LINUX);
    expect(rows.map((r) => [r.label, r.detail, r.ok, r.action.page])).toEqual(expected);
  });

  it('are in Spanish when Spanish is loaded, FFmpeg keeping its name', async () => {
    await loadLanguage('es');
    const rows = checkRows(status({ ffmpeg: null }), LINUX);
    expect(rows[1].label).toBe('FFmpeg');
    expect(rows[0].label).not.toBe('Node.js 22 or newer');
    expect(rows[1].detail).toContain('sudo apt install ffmpeg');
  });
});

describe('the programs that did not answer', () => {
  it('are named by the command that was run, the browser check by its name, in the order given', async () => {
    const unanswered = ['node', 'npm', 'ffmpeg', 'claude', 'codex', 'browser'];
    expect(unansweredNames(status({ unanswered }))).toEqual([
      'node --version',
      'npm --version',
      'ffmpeg -version',
      'claude --version',
      'codex --version',
      'the Glimmerdeck Core browser check',
    ]);
    expect(unansweredNames(status({ unanswered: [] }))).toEqual([]);
    expect(unansweredNames(base)).toEqual([]);
    await loadLanguage('es');
    expect(unansweredNames(status({ unanswered: ['browser', 'claude'] }))).toEqual([
      'la revisión del navegador de Glimmerdeck Core',
      'claude --version',
    ]);
  });
});

describe('the engine row', () => {
  // [case, status change, install step, detail, ok, button label, button disabled]
  const cases: [string, Partial<DepsStatus>, string | null, string, boolean, string, boolean][] = [
    ['installed at the expected version', {}, null, 'Glimmerdeck Core 0.8.200', true, 'Update', false],
    ['missing', { engine: null, chrome: false }, null, 'Glimmerdeck Core 0.8.200, about 300 MB with its renderer', false, 'Install', false],
    ['another version', { engine: '0.8.170' }, null, 'Glimmerdeck Core 0.8.200, about 300 MB with its renderer', false, 'Update', false],
    ['without its renderer', { chrome: false }, null, 'Glimmerdeck Core 0.8.200, about 300 MB with its renderer', false, 'Update', false],
    [
      'installing',
      { engine: null, chrome: false },
      'Installing the video engine',
      'Installing the video engine',
      false,
      'Installing…',
      true,
    ],
    [
      // The status read again mid-install finds the package in place before the renderer step ends.
      'installing, the package already in place',
      {},
      'Downloading the renderer',
      'Downloading the renderer',
      false,
      'Installing…',
      true,
    ],
    [
      'Node.js too old',
      { engine: null, chrome: false, nodeOk: false },
      null,
      'Glimmerdeck Core 0.8.200, about 300 MB with its renderer',
      false,
      'Install',
      true,
    ],
  ];
  it.each(cases)('%s', (_, change, step, detail, ok, label, disabled) => {
    expect(engineRow(status(change), step)).toEqual({ ok, detail, button: { label, disabled } });
  });

  it('translates a known install step', async () => {
    await loadLanguage('es');
    const row = engineRow(status({ engine: null }), 'Downloading the renderer');
    expect(row.detail).not.toBe('Downloading the renderer');
    expect(row.detail.length).toBeGreaterThan(0);
  });
});

describe('the FFmpeg hint', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15', 'brew install ffmpeg'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'winget install ffmpeg'],
    [LINUX, 'sudo apt install ffmpeg'],
  ])('%s', (ua, hint) => expect(ffmpegHint(ua)).toBe(hint));
});

describe("an agent's version", () => {
  it.each([
    ['2.1.346 (Claude Code)', '2.1.346'],
    ['2.1.346 (claude code)', '2.1.346'],
    ['2.1.346', '2.1.346'],
    ['2.1.346 (beta)', '2.1.346 (beta)'],
    ['(Claude Code) 2.1.346', '(Claude Code) 2.1.346'],
  ])('%s reads %s after the name', (printed, shown) => expect(withoutOwnName(printed, 'Claude Code')).toBe(shown));
});

describe('the install log', () => {
  it('keeps the newest 31 lines, the newest last', () => {
    let log: string[] = [];
    for (let i = 1; i <= 100; i++) log = appendLogLine(log, `line ${i}`);
    expect(log).toHaveLength(31);
    expect(log[0]).toBe('line 70');
    expect(log[30]).toBe('line 100');
  });
  it.each([
    [0, 1],
    [30, 31],
    [31, 31],
  ])('from %i lines to %i', (before, after) => {
    const log = Array.from({ length: before }, (_, i) => String(i));
    expect(appendLogLine(log, 'new')).toHaveLength(after);
  });
});
