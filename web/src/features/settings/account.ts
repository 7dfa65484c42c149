// The account's narration balance as the Account section shows it: whole minutes, the meter's
// fill and the plan's renewal date.

// Whole 900-character minutes bought by a dollar amount at 0.08 USD per 1,000
// characters. The character count is rounded before the floor: 0.72 / 0.00008
// is 8999.999... in floating point and must count as 9000.
export function narrationMinutes(usd: number): number {
  if (!(usd > 0)) return 0;
  return Math.floor(Math.round(usd / 0.00008) / 900);
}

export function narrationText(usd: number): { key: string; params?: Record<string, string> } {
  if (!(usd > 0)) return { key: 'narrationNone' };
  const m = narrationMinutes(usd);
  if (m >= 2) return { key: 'narrationMinutes', params: { minutes: String(m) } };
  if (m === 1) return { key: 'narrationOneMinute' };
  return { key: 'narrationLessThanMinute' };
}

export function shortMinutes(usd: number): string {
  return `${narrationMinutes(usd)} min`;
}

// Meter fill in percent: the balance against the plan, held between 0 and 100.
export function meterPercent(voiceUsd: number, voicePlanUsd: number): number {
  if (!(voicePlanUsd > 0)) return 100;
  return Math.min(100, Math.max(0, (voiceUsd / voicePlanUsd) * 100));
}

// The renewal date as month name and day in `lang`. An instant is shown in the
// user's time zone; a date-only value ("2026-03-05") is that calendar date
// wherever the user is. Anything unreadable gives null (no date shown).
export function renewalDate(periodEnd: string | null, lang: string, timeZone?: string): string | null {
  if (!periodEnd) return null;
  const dateOnly = /^(\d{4})-(\d{2})-(\d{2})$/.exec(periodEnd.trim());
  let when: Date;
  let zone = timeZone;
  if (dateOnly) {
    when = new Date(Date.UTC(Number(dateOnly[1]), Number(dateOnly[2]) - 1, Number(dateOnly[3])));
    zone = 'UTC';
    if (when.getUTCDate() !== Number(dateOnly[3])) return null;
  } else {
    when = new Date(periodEnd);
  }
  if (Number.isNaN(when.getTime())) return null;
  return new Intl.DateTimeFormat(lang, { month: 'long', day: 'numeric', timeZone: zone }).format(when);
}
