// The sound effects list as the Sounds section shows it: sizes, clip lengths, the pack's state
// and the clips a search and category filter leave.
import type { SfxClipStatus, SfxStatus } from '../../bridge/records';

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
    progress !== null && progress.totalBytes > 0 ? Math.min(100, Math.round((progress.doneBytes / progress.totalBytes) * 100)) : 0;
  return { packCount, complete, partial, percent, categories: clipCategories(clips) };
}

// "All", then each category in the order of its first clip: one pass, however many clips and
// categories there are.
export function clipCategories(clips: readonly SfxClipStatus[]): string[] {
  const seen = new Set<string>();
  for (const c of clips) seen.add(c.category);
  return ['All', ...seen];
}

// The clips' names in lower case, in the clips' order: made once per list, so a search typed
// letter by letter does not lower-case every name again.
export function lowerNames(clips: readonly SfxClipStatus[]): string[] {
  return clips.map((c) => c.name.toLowerCase());
}

export function shownClips(clips: SfxClipStatus[], category: string, search: string, lowered?: readonly string[]): SfxClipStatus[] {
  const q = search.trim().toLowerCase();
  if (category === 'All' && q === '') return clips;
  if (q === '') return clips.filter((c) => c.category === category);
  const names = lowered ?? lowerNames(clips);
  return clips.filter((c, i) => (category === 'All' || c.category === category) && names[i].includes(q));
}

// The sounds an import of `paths` lists, as the list will show them until it is read again: the
// files whose extension the library takes, named as the library names them (the file name
// without its extension, dashes and underscores as spaces), under "Custom". Their ids are the
// page's own, made from `batch`, and they have no file to play yet.
export function importedClips(paths: readonly string[], extensions: readonly string[], batch: number): SfxClipStatus[] {
  const accepted = new Set(extensions.map((e) => e.toLowerCase()));
  const clips: SfxClipStatus[] = [];
  for (const path of paths) {
    const file = path.replace(/\/+$/, '').split('/').pop() ?? '';
    const dot = file.lastIndexOf('.');
    if (dot <= 0 || !accepted.has(file.slice(dot + 1).toLowerCase())) continue;
    const name = file.slice(0, dot).replace(/[-_]/g, ' ').trim() || 'Sound';
    clips.push({
      id: `adding-${batch}-${clips.length}`,
      name,
      file: '',
      category: 'Custom',
      seconds: 0,
      bytes: 0,
      downloaded: true,
      custom: true,
      path: '',
    });
  }
  return clips;
}
