// The narration balance in minutes, its meter and the renewal date.
import { describe, it, expect } from 'vitest';
import { narrationMinutes, narrationText, shortMinutes, meterPercent, renewalDate } from './account';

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
