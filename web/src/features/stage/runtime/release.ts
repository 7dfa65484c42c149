// What a runtime document lets go of as it goes (its frame removed when another project opens):
// the composition's video and audio are emptied, not only paused. A paused media element keeps
// its decoder, its buffers and its connection to the file until the collector finds the
// document, which in a web process that opens project after project can take long.

// The part of a media element this needs.
export interface MediaLike {
  pause(): void;
  removeAttribute(name: string): void;
  load(): void;
  querySelectorAll(selectors: string): ArrayLike<{ remove(): void }>;
}

// Empties every video and audio element of `doc` (the composition's document, when the runtime
// page can reach it); nothing when there is none.
export function emptyMedia(doc: { querySelectorAll(selectors: string): ArrayLike<MediaLike> } | null | undefined): void {
  if (!doc) return;
  for (const media of Array.from(doc.querySelectorAll('video, audio'))) {
    try {
      media.pause();
      for (const source of Array.from(media.querySelectorAll('source'))) source.remove();
      media.removeAttribute('src');
      // With no source left, load() drops what the element had fetched and decoded.
      media.load();
    } catch {
      // An element that cannot be emptied goes with its document.
    }
  }
}
