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
  const categories = ['All'];
  for (const c of clips) if (!categories.includes(c.category)) categories.push(c.category);
  return { packCount, complete, partial, percent, categories };
}

export function shownClips(clips: SfxClipStatus[], category: string, search: string): SfxClipStatus[] {
  const q = search.trim().toLowerCase();
  return clips.filter((c) => (category === 'All' || c.category === category) && (q === '' || c.name.toLowerCase().includes(q)));
}
