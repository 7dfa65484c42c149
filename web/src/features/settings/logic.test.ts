import { describe, it, expect } from 'vitest';
import {
  compareVersions,
  whatsNewDecision,
  mergeModelOptions,
  codexOptionsFrom,
  updateBox,
  narrationMinutes,
  narrationText,
  shortMinutes,
  meterPercent,
  formatMB,
  formatClipLength,
  sfxDerived,
  shownClips,
  renewalDate,
} from './logic';
import type { SfxClipStatus, SfxStatus } from '../../bridge/records';

describe('compareVersions', () => {
  it.each([
    ['5.0.10', '5.0.9', 1],
    ['5.1', '5.1.0', 0],
    ['5.0.2', '5.0.3', -1],
    ['5.x.1', '5.0.1', 0],
    ['6', '5.9.9', 1],
  ])('%s vs %s', (a, b, want) => {
    expect(compareVersions(a, b)).toBe(want);
  });
});

describe('whatsNewDecision', () => {
  const groups = ['5.0.6', '5.0.5', '5.0.4', '5.0.3', '5.0.2', '5.0.1'].map((version) => ({ version, changes: [version] }));
  it.each([
    ['5.0.3', '5.0.6', '5.0.6', ['5.0.6', '5.0.5', '5.0.4']],
    ['5.0.6', '5.0.6', null, []],
    [null, '5.0.6', '5.0.6', []],
    ['5.0.7', '5.0.6', null, []],
    ['5.0.3', '5.0.4', '5.0.4', ['5.0.4']],
  ])('last seen %s, running %s', (last, current, store, shown) => {
    const d = whatsNewDecision(groups, last, current);
    expect(d.store).toBe(store);
    expect(d.show.map((g) => g.version)).toEqual(shown);
  });
});

describe('model options', () => {
  const claude = [
    { value: '', label: '' },
    { value: 'opus', label: 'Opus' },
  ];
  it.each([
    [claude, '', ['', 'opus']],
    [claude, 'opus', ['', 'opus']],
    [claude, 'gone-model', ['', 'opus', 'gone-model']],
    [[{ value: 'a', label: 'A' }], '', ['', 'a']],
    [[{ value: 'a', label: 'A' }], 'b', ['', 'a', 'b']],
  ])('merge %#', (opts, bound, values) => {
    const out = mergeModelOptions(opts, bound);
    expect(out.map((o) => o.value)).toEqual(values);
    if (bound !== '') expect(out.find((o) => o.value === bound)?.label).toBe(opts.find((o) => o.value === bound)?.label ?? bound);
  });
  it('takes the agent list in order after the default, and ignores an empty one', () => {
    expect(codexOptionsFrom([])).toBeNull();
    expect(codexOptionsFrom([{ slug: 'gpt-5', displayName: 'GPT-5' }, { slug: 'o3', displayName: 'o3' }])).toEqual([
      { value: '', label: '' },
      { value: 'gpt-5', label: 'GPT-5' },
      { value: 'o3', label: 'o3' },
    ]);
  });
});

describe('updateBox', () => {
  const info = { current: '5.0.6', latest: '5.0.7', available: true, url: 'https://x' };
  it.each([
    [{ kind: 'idle' } as const, { key: 'updateIdle' }, 'check', false, false],
    [{ kind: 'checking' } as const, { key: 'updateChecking' }, 'check', true, false],
    [{ kind: 'done', info } as const, { key: 'updateAvailable', params: { version: '5.0.7' } }, 'download', false, false],
    [{ kind: 'done', info: { ...info, available: false } } as const, { key: 'updateLatest' }, 'check', false, false],
    [{ kind: 'failed', message: 'boom' } as const, { message: 'boom' }, 'check', false, true],
  ])('%o', (state, text, button, disabled, failed) => {
    expect(updateBox(state)).toEqual({ text, button, disabled, failed });
  });
});

describe('narration', () => {
  it.each([
    [0.72, 10, '10 min', { key: 'narrationMinutes', params: { minutes: '10' } }],
    [7.2, 100, '100 min', { key: 'narrationMinutes', params: { minutes: '100' } }],
    [0.1, 1, '1 min', { key: 'narrationOneMinute' }],
    [0.05, 0, '0 min', { key: 'narrationLessThanMinute' }],
    [0, 0, '0 min', { key: 'narrationNone' }],
    [-1, 0, '0 min', { key: 'narrationNone' }],
  ])('%f USD', (usd, minutes, short, text) => {
    expect(narrationMinutes(usd)).toBe(minutes);
    expect(shortMinutes(usd)).toBe(short);
    expect(narrationText(usd)).toEqual(text);
  });
  it.each([
    [0.72, 7.2, 10],
    [9, 7.2, 100],
    [-1, 7.2, 0],
    [3, 0, 100],
  ])('meter %f of %f', (left, plan, pct) => {
    expect(meterPercent(left, plan)).toBeCloseTo(pct, 9);
  });
});

describe('sizes and lengths', () => {
  it.each([
    [0, '1 MB'],
    [400_000, '1 MB'],
    [1_500_000, '2 MB'],
    [41_200_000, '41 MB'],
  ])('%d bytes', (b, s) => expect(formatMB(b)).toBe(s));
  it.each([
    [2.54, '2.5 s'],
    [42.4, '42 s'],
    [59.6, '60 s'],
    [75.2, '1:15'],
    [119.6, '2:00'],
  ])('%f seconds', (sec, s) => expect(formatClipLength(sec)).toBe(s));
});

const clip = (id: string, category: string, custom = false, name = id): SfxClipStatus => ({
  id,
  name,
  file: `${id}.mp3`,
  category,
  seconds: 1,
  bytes: 10,
  downloaded: false,
  custom,
  path: '',
});
const status = (clips: SfxClipStatus[], downloadedBytes: number, totalBytes: number): SfxStatus => ({
  clips,
  folder: '/f',
  baseUrl: '',
  totalBytes,
  downloadedBytes,
});

describe('sfxDerived', () => {
  const pack = [clip('a', 'Whoosh'), clip('b', 'Impact'), clip('c', 'Whoosh'), clip('m', 'Custom', true)];
  it.each([
    ['unknown', null, null, { packCount: 0, complete: false, partial: false, percent: 0 }],
    ['complete', status(pack, 100, 100), null, { packCount: 3, complete: true, partial: true, percent: 0 }],
    ['partial', status(pack, 40, 100), null, { packCount: 3, complete: false, partial: true, percent: 0 }],
    ['only custom', status([clip('m', 'Custom', true)], 0, 0), null, { packCount: 0, complete: false, partial: false, percent: 0 }],
    ['running', status(pack, 0, 100), { doneBytes: 333, totalBytes: 1000 }, { percent: 33 }],
    ['zero total', status(pack, 0, 0), { doneBytes: 5, totalBytes: 0 }, { percent: 0 }],
    ['over', status(pack, 0, 100), { doneBytes: 2000, totalBytes: 1000 }, { percent: 100 }],
  ])('%s', (_name, st, progress, want) => {
    expect(sfxDerived(st, progress)).toMatchObject(want);
  });
  it('lists categories in order of first appearance after All', () => {
    expect(sfxDerived(status(pack, 0, 0), null).categories).toEqual(['All', 'Whoosh', 'Impact', 'Custom']);
  });
});

describe('shownClips', () => {
  const clips = [clip('a', 'Whoosh', false, 'Big Whoosh'), clip('b', 'Impact', false, 'Door slam'), clip('c', 'Whoosh', false, 'Soft air')];
  it.each([
    ['All', '', ['a', 'b', 'c']],
    ['Whoosh', '', ['a', 'c']],
    ['All', '  WHOOSH ', ['a']],
    ['Impact', 'whoosh', []],
    ['All', '   ', ['a', 'b', 'c']],
  ])('%s / "%s"', (cat, q, ids) => {
    expect(shownClips(clips, cat, q).map((c) => c.id)).toEqual(ids);
  });
});

describe('renewalDate', () => {
  it.each([
    ['2026-03-05T00:00:00Z', 'en', 'UTC', 'March 5'],
    ['2026-03-05T00:00:00Z', 'en', 'America/New_York', 'March 4'],
    ['2026-03-05', 'en', 'America/New_York', 'March 5'],
    ['2026-03-05', 'en', 'Asia/Tokyo', 'March 5'],
    ['2026-03-05T00:00:00Z', 'es', 'UTC', '5 de marzo'],
    ['not a date', 'en', 'UTC', null],
    ['2026-02-31', 'en', 'UTC', null],
    [null, 'en', 'UTC', null],
  ])('%s in %s (%s)', (v, lang, tz, want) => {
    expect(renewalDate(v, lang, tz)).toBe(want);
  });
});

import { CHANGES, MANUAL_GROUPS } from './changelog';
describe('changelog', () => {
  it('holds 25 changes, newest first, and the by-hand list runs 5.0.6 to 5.0.2', () => {
    expect(CHANGES.reduce((n, g) => n + g.changes.length, 0)).toBe(25);
    for (let i = 1; i < CHANGES.length; i++) expect(compareVersions(CHANGES[i - 1].version, CHANGES[i].version)).toBe(1);
    expect(MANUAL_GROUPS.map((g) => g.version)).toEqual(['5.0.6', '5.0.5', '5.0.4', '5.0.3', '5.0.2']);
    expect(whatsNewDecision(CHANGES, '5.0.3', '5.0.6').show.flatMap((g) => g.changes).length).toBe(9);
  });
});
