// The values the page keeps in the web view's local storage. When storage cannot be used, a read
// counts as absent and a write is skipped.

export const THEME_KEY = 'glimmerdeck-theme';
export const LANGUAGE_KEY = 'glimmerdeck-language';
export const WHATS_NEW_KEY = 'whatsNewLastSeenVersion';
// Also kept, by their own modules: the open project (app/restart.ts), reopened after the page
// ends, and the previews held since (features/stage/previewHold.ts).
// Set to "1" only by the switch benchmark (bench/shell/switch_bench.mjs), through WebDriver: the
// preview then plays every project in one frame, the baseline it measures against. The page never
// writes it, and honours it only in a window driven by WebDriver.
export const BENCH_ONE_FRAME_KEY = 'glimmerdeck-bench-one-frame';

export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Storage is unavailable: the value lasts only as long as the page.
  }
}
