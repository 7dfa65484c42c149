// The preview's runtime frames: the frame that shows the open project, and one spare frame that
// has already loaded the runtime page, hidden behind it, so that the next project starts in a
// runtime document that is ready instead of waiting for the page to be fetched, parsed and
// started.
//
// A frame serves one project only. The spare has never held a composition: it is made while
// another project plays and is handed to the next project as it opens; the frame it replaces is
// hidden at once, its runtime lets go of the composition's document (the web view frees a
// document GSAP has animated only when it is emptied before its frame goes), and it is then
// emptied and removed; a runtime that does not say it has let go within the bridge's short
// release wait (a composition can take its runtime page over) loses its frame all the same, so
// that nothing of that composition runs on behind the next project. A runtime reads only its own
// composition's messages, so what the playing project's composition posts to the spare, or a
// composition that goes posts to the next project's frame, is dropped.
import { PreviewBridge } from './previewBridge';

// How long after the shown project has loaded (or found nothing to load) the spare is made:
// long enough that the composition's first frames do not wait behind the spare's start.
export const SPARE_DELAY_MS = 400;

export interface FramePoolOptions {
  // The runtime page's address.
  url: string;
  title: string;
  // The switch benchmark's baseline: one frame, kept for every project, and no spare.
  oneFrame?: boolean;
  // Replaceable for tests: the bridge to a frame, and the clock that delays the spare.
  bridge?: (frame: HTMLIFrameElement, onAsyncError: (message: string) => void) => PreviewBridge;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
}

interface Slot {
  frame: HTMLIFrameElement;
  bridge: PreviewBridge;
  // Where the runtime's own error reports go; nowhere while the frame is the spare.
  onAsyncError: ((message: string) => void) | null;
}

// The shown frame of one project, handed out by `take`.
export interface ShownFrame {
  readonly frame: HTMLIFrameElement;
  readonly bridge: PreviewBridge;
  // Hides the frame, and empties and removes it once its runtime has let go of its
  // composition; nothing of it reaches the page afterwards. Resolves once the frame is emptied
  // (nothing of its composition runs any more); a second call resolves with the first.
  release(): Promise<void>;
}

// The frame comes into sight, reachable by keyboard and assistive technology, and its runtime's
// error reports go to its project.
function show(slot: Slot, onAsyncError: (message: string) => void): void {
  slot.onAsyncError = onAsyncError;
  slot.frame.className = 'preview-frame';
  slot.frame.removeAttribute('aria-hidden');
  slot.frame.removeAttribute('tabindex');
}

export class FramePool {
  private spare: Slot | null = null;
  // The frame kept for every project in the benchmark's baseline.
  private kept: Slot | null = null;
  private spareTimer: unknown = null;
  private disposed = false;
  private readonly makeBridge: NonNullable<FramePoolOptions['bridge']>;
  private readonly setTimer: NonNullable<FramePoolOptions['setTimeout']>;
  private readonly clearTimer: NonNullable<FramePoolOptions['clearTimeout']>;

  constructor(
    private readonly container: HTMLElement,
    private readonly options: FramePoolOptions,
  ) {
    this.makeBridge = options.bridge ?? ((frame, onAsyncError) => new PreviewBridge(frame, onAsyncError));
    this.setTimer = options.setTimeout ?? ((fn, ms) => window.setTimeout(fn, ms));
    this.clearTimer = options.clearTimeout ?? ((handle) => window.clearTimeout(handle as number));
  }

  // The frame for the project now opening: the spare when there is one (whether or not its
  // runtime has answered yet), else a new frame.
  take(onAsyncError: (message: string) => void): ShownFrame {
    this.cancelSpareTimer();
    if (this.options.oneFrame) return this.keep(onAsyncError);
    const slot = this.spare ?? this.create();
    this.spare = null;
    show(slot, onAsyncError);
    let released: Promise<void> | null = null;
    return {
      frame: slot.frame,
      bridge: slot.bridge,
      release: () => (released ??= this.discard(slot)),
    };
  }

  // Makes the spare a moment from now, unless there is one already or one is on its way.
  prepareSpare(): void {
    if (this.disposed || this.options.oneFrame || this.spare || this.spareTimer !== null) return;
    this.spareTimer = this.setTimer(() => {
      this.spareTimer = null;
      if (this.disposed || this.spare) return;
      const slot = this.create();
      slot.frame.className = 'preview-spare';
      this.spare = slot;
    }, SPARE_DELAY_MS);
  }

  // Removes the spare; the shown frame goes with its own release.
  dispose(): void {
    this.disposed = true;
    this.cancelSpareTimer();
    if (this.spare) void this.discard(this.spare);
    if (this.kept) void this.discard(this.kept);
    this.spare = null;
    this.kept = null;
  }

  private keep(onAsyncError: (message: string) => void): ShownFrame {
    this.kept ??= this.create();
    const slot = this.kept;
    show(slot, onAsyncError);
    return { frame: slot.frame, bridge: slot.bridge, release: () => Promise.resolve() };
  }

  private cancelSpareTimer(): void {
    if (this.spareTimer !== null) this.clearTimer(this.spareTimer);
    this.spareTimer = null;
  }

  private create(): Slot {
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-scripts');
    frame.title = this.options.title;
    // Hidden from the keyboard and assistive technology until it shows a project.
    frame.setAttribute('aria-hidden', 'true');
    frame.tabIndex = -1;
    frame.src = this.options.url;
    // The frame's window exists once it is in the document; the bridge greets it from then on.
    this.container.appendChild(frame);
    const slot: Slot = { frame, bridge: null as unknown as PreviewBridge, onAsyncError: null };
    slot.bridge = this.makeBridge(frame, (message) => slot.onAsyncError?.(message));
    return slot;
  }

  // The frame is hidden and its bridge stops at once, so no late message of the frame counts
  // but the runtime's word that it has let go of its composition; on that word, or after the
  // release wait without it, the frame navigates to an empty document, which ends what is left
  // of the composition's scripts and timers, and leaves the page's tree.
  private discard(slot: Slot): Promise<void> {
    slot.onAsyncError = null;
    slot.frame.className = 'preview-going';
    slot.frame.setAttribute('aria-hidden', 'true');
    slot.frame.tabIndex = -1;
    return slot.bridge.release().then(() => {
      slot.frame.src = 'about:blank';
      slot.frame.remove();
    });
  }
}
