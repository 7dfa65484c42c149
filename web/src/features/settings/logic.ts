// Pure helpers of the settings dialog: version order, What's new selection,
// model options, the update box, narration minutes, sizes and the sound list.
import type { SfxClipStatus, SfxStatus, UpdateInfo, CodexModel } from '../../bridge/records';

// Versions compare part by part from the left; a part that is not a number,
// or a missing part, counts as 0 (so 5.1 equals 5.1.0 and 5.0.10 > 5.0.9).
export function compareVersions(a: string, b: string): number {
  const pa = a.split('.');
  const pb = b.split('.');
  const n = Math.max(pa.length, pb.length);
  for (let i = 0; i < n; i++) {
    const x = partNumber(pa[i]);
    const y = partNumber(pb[i]);
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

function partNumber(p: string | undefined): number {
  if (p === undefined || !/^\d+$/.test(p.trim())) return 0;
  return Number(p.trim());
}

export interface VersionGroup<C> {
  version: string;
  changes: C[];
}

// Groups newer than `lastSeen` and not newer than `current`, newest first.
export function groupsBetween<C>(groups: VersionGroup<C>[], lastSeen: string, current: string): VersionGroup<C>[] {
  return groups.filter((g) => compareVersions(g.version, lastSeen) > 0 && compareVersions(g.version, current) <= 0);
}

// The automatic What's new decision for version `current` and the stored
// `lastSeen` (null on a first run): what to store and which groups to show.
export function whatsNewDecision<C>(
  groups: VersionGroup<C>[],
  lastSeen: string | null,
  current: string,
): { store: string | null; show: VersionGroup<C>[] } {
  if (lastSeen !== null && compareVersions(current, lastSeen) <= 0) return { store: null, show: [] };
  if (lastSeen === null) return { store: current, show: [] };
  return { store: current, show: groupsBetween(groups, lastSeen, current) };
}

export interface ModelOption {
  value: string;
  label: string;
}

export const DEFAULT_MODEL_OPTION: ModelOption = { value: '', label: '' };

// The options a model list shows: the default option first when missing, and a
// stored value no longer offered kept as the last option with its value as label.
export function mergeModelOptions(options: ModelOption[], bound: string): ModelOption[] {
  const out = options.slice();
  if (!out.some((o) => o.value === '')) out.unshift(DEFAULT_MODEL_OPTION);
  if (bound !== '' && !out.some((o) => o.value === bound)) out.push({ value: bound, label: bound });
  return out;
}

// ChatGPT options from an `agent_codex_models` answer; null keeps the old ones.
export function codexOptionsFrom(models: CodexModel[]): ModelOption[] | null {
  if (models.length === 0) return null;
  return [DEFAULT_MODEL_OPTION, ...models.map((m) => ({ value: m.slug, label: m.displayName }))];
}

export type UpdateState =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'done'; info: UpdateInfo }
  | { kind: 'failed'; message: string };

export interface UpdateBox {
  text: { key: string; params?: Record<string, string> } | { message: string };
  button: 'download' | 'check';
  disabled: boolean;
  failed: boolean;
}

export function updateBox(s: UpdateState): UpdateBox {
  switch (s.kind) {
    case 'idle':
      return { text: { key: 'updateIdle' }, button: 'check', disabled: false, failed: false };
    case 'checking':
      return { text: { key: 'updateChecking' }, button: 'check', disabled: true, failed: false };
    case 'done':
      return s.info.available
        ? { text: { key: 'updateAvailable', params: { version: s.info.latest } }, button: 'download', disabled: false, failed: false }
        : { text: { key: 'updateLatest' }, button: 'check', disabled: false, failed: false };
    case 'failed':
      return { text: { message: s.message }, button: 'check', disabled: false, failed: true };
  }
}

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

// Megabytes of 1,000,000 bytes, whole, never below 1.
export function formatMB(bytes: number): string {
  return `${Math.max(1, Math.round(bytes / 1_000_000))} MB`;
}

export function formatClipLength(seconds: number): string {
  if (seconds < 10) return `${seconds.toFixed(1)} s`;
  if (seconds < 60) return `${Math.round(seconds)} s`;
  const whole = Math.round(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

export interface Progress {
  doneBytes: number;
  totalBytes: number;
}

export interface SfxDerived {
  packCount: number;
  complete: boolean;
  partial: boolean;
  percent: number;
  categories: string[];
}

export function sfxDerived(status: SfxStatus | null, progress: Progress | null): SfxDerived {
  const clips = status?.clips ?? [];
  const packCount = clips.filter((c) => !c.custom).length;
  const complete = status !== null && packCount > 0 && status.downloadedBytes === status.totalBytes;
  const partial = status !== null && status.downloadedBytes > 0;
  const percent =
    progress !== null && progress.totalBytes > 0
      ? Math.min(100, Math.round((progress.doneBytes / progress.totalBytes) * 100))
      : 0;
  const categories = ['All'];
  for (const c of clips) if (!categories.includes(c.category)) categories.push(c.category);
  return { packCount, complete, partial, percent, categories };
}

export function shownClips(clips: SfxClipStatus[], category: string, search: string): SfxClipStatus[] {
  const q = search.trim().toLowerCase();
  return clips.filter(
    (c) => (category === 'All' || c.category === category) && (q === '' || c.name.toLowerCase().includes(q)),
  );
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
