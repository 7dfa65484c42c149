// What a composition's document lets go of as it goes (its runtime frame removed when another
// project opens, or the next load of the project replacing it): the composition's video and
// audio are emptied, not only paused, and the document itself is opened anew, empty.
//
// A paused media element keeps its decoder, its buffers and its connection to the file until the
// collector finds the document, which in a web process that opens project after project can take
// long. And a composition that GSAP has animated, or that the HyperFrames runtime has started,
// is never freed by this web view once its frame goes or navigates away: each such document
// stayed in the web process with its nodes, scripts and one worker thread, about 1.4 MiB per
// project opened, for as long as the application ran. Opening the document anew (what
// `document.open()` does: every node, every event listener of the document and its window
// removed) before it goes lets the web view free it.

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

// The part of a composition's document this needs.
export interface ClosableDocument {
  querySelectorAll(selectors: string): ArrayLike<MediaLike>;
  open(): unknown;
  close(): void;
}

// Lets go of a composition's document (see above): its media emptied, then the document opened
// anew and closed, empty. Nothing when there is none or it is out of reach; a document that
// refuses to be opened still has its media emptied.
export function closeComposition(doc: ClosableDocument | null | undefined): void {
  if (!doc) return;
  emptyMedia(doc);
  try {
    doc.open();
    doc.close();
  } catch {
    // A document that cannot be opened goes as it is.
  }
}
