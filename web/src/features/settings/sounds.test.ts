// Sizes, clip lengths, the pack's state and the filtered sound list.
import { describe, it, expect } from 'vitest';
import { formatMB, formatClipLength, sfxDerived, shownClips } from './sounds';
import type { SfxClipStatus, SfxStatus } from '../../bridge/records';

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
