// Version order and the choice of what What's new shows, and the built-in change list.
import { describe, it, expect } from 'vitest';
import { compareVersions, whatsNewDecision } from './versions';
import { CHANGES, MANUAL_GROUPS } from './changelog';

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

describe('changelog', () => {
  it('holds 25 changes, newest first, and the by-hand list runs 5.0.6 to 5.0.2', () => {
    expect(CHANGES.reduce((n, g) => n + g.changes.length, 0)).toBe(25);
    for (let i = 1; i < CHANGES.length; i++) expect(compareVersions(CHANGES[i - 1].version, CHANGES[i].version)).toBe(1);
    expect(MANUAL_GROUPS.map((g) => g.version)).toEqual(['5.0.6', '5.0.5', '5.0.4', '5.0.3', '5.0.2']);
    expect(whatsNewDecision(CHANGES, '5.0.3', '5.0.6').show.flatMap((g) => g.changes).length).toBe(9);
  });
});
