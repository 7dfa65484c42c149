// The page's side of the preview protocol: greets the runtime page in the frame until it
// answers, then sends numbered requests and matches the answers by number. Senders are told
// apart by their window, never by their origin: the frame's document has an opaque one. One
// bridge speaks to one frame: the page gives each project a frame and a bridge of their own.
//
// A message counts only when it comes from this bridge's frame's window and carries this
// bridge's stamp, a random text sent in every message to that frame alone: the runtime page
// writes it into each of its answers. Every frame of the window can post to the page, and a
// composition can take over its own runtime page; neither learns another frame's stamp.
import type { LintReport } from './runtime/lint';
import { randomStamp } from './runtime/stamp';

// How long a request waits for its answer. A load is never given up: past this time, or when
// the runtime says it is still loading, it is only reported as slow, and its answer still counts.
export const REQUEST_TIMEOUT_MS = 20_000;
export const HELLO_INTERVAL_MS = 100;
// How long a frame that goes waits for its runtime to say it has let go of its composition
// (removed earlier, it would take its composition's document with it for good), counted in time
// the page's thread was free: the runtime shares the web process's one thread with the page
// and every composition, so a runtime that does not answer while the page's timers run on time
// had every chance to. A busy computer, or a composition that keeps the thread, makes the timers
// late, and a late tick counts as RELEASE_TICK_MS only. A runtime that still says nothing (a
// composition that took its runtime page over may swallow the request) loses its frame after
// RELEASE_WAIT_MS of free time, and at the latest RELEASE_LIMIT_MS after the request.
export const RELEASE_WAIT_MS = 1_000;
export const RELEASE_TICK_MS = 50;
export const RELEASE_LIMIT_MS = 5_000;
export const TOO_SLOW = 'The preview took too long to respond.';
export const LINT_TOO_SLOW: LintReport = { errors: [], warnings: ['The linter did not answer in time.'] };

// The frame as the bridge sees it: its window, once it has one.
export interface FrameLike {
  readonly contentWindow: { postMessage(message: unknown, targetOrigin: string): void } | null;
}

// Where the page's messages arrive (the page's window).
export interface MessageHost {
  addEventListener(type: 'message', listener: (event: { data: unknown; source: unknown }) => void): void;
  removeEventListener(type: 'message', listener: (event: { data: unknown; source: unknown }) => void): void;
}

type Reply = Record<string, unknown>;

interface Pending {
  timer: ReturnType<typeof setTimeout> | undefined;
  answer(reply: Reply): void;
  // Only for requests that wait on past their time.
  slow: (() => void) | null;
}

export class PreviewBridge {
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly handshake: Promise<void>;
  private settleHandshake!: () => void;
  private helloTimer: ReturnType<typeof setInterval> | null = null;
  private readonly listener = (event: { data: unknown; source: unknown }) => this.receive(event);
  // Set by `stop`: when the bridge is destroyed, and when a release begins (then only the
  // runtime's word that it has let go still counts).
  private destroyed = false;
  private greeted = false;
  // Sent in every message to the frame; only messages that carry it back count.
  private readonly stamp = randomStamp();
  // Set while a release waits for the runtime's word.
  private released: (() => void) | null = null;

  constructor(
    private readonly frame: FrameLike,
    private readonly onAsyncError: (message: string) => void,
    private readonly host: MessageHost = window as unknown as MessageHost,
  ) {
    this.handshake = new Promise((resolve) => {
      this.settleHandshake = resolve;
    });
    host.addEventListener('message', this.listener);
    this.post({ type: 'hello' });
    this.helloTimer = setInterval(() => this.post({ type: 'hello' }), HELLO_INTERVAL_MS);
  }

  // Stops listening; requests still waiting are never answered or reported slow, and a release
  // still waiting ends.
  destroy(): void {
    this.host.removeEventListener('message', this.listener);
    this.stop();
    const released = this.released;
    this.released = null;
    released?.();
  }

  // Drops the requests still waiting and stops greeting; from here on only the runtime's word
  // that it has let go of its composition counts.
  private stop(): void {
    this.destroyed = true;
    this.stopHello();
    for (const entry of this.pending.values()) clearTimeout(entry.timer);
    this.pending.clear();
  }

  // The frame goes: the runtime is told to let go of its composition's document now, while its
  // frame is still in the page (once the frame is being torn down, the document can no longer
  // be emptied). Nothing of the runtime counts from here on but its word that it has: requests
  // still waiting are dropped as by `destroy`, which also ends the release. Resolves on that
  // word, at once when the runtime never answered a greeting, or after the release wait (see
  // RELEASE_WAIT_MS).
  release(): Promise<void> {
    if (this.destroyed) return Promise.resolve();
    if (!this.greeted) {
      this.destroy();
      return Promise.resolve();
    }
    this.stop();
    return new Promise<void>((resolve) => {
      const start = Date.now();
      let last = start;
      let free = 0;
      const ticks = setInterval(() => {
        const now = Date.now();
        free += Math.max(0, Math.min(now - last, RELEASE_TICK_MS));
        last = now;
        if (free >= RELEASE_WAIT_MS || now - start >= RELEASE_LIMIT_MS) this.destroy();
      }, RELEASE_TICK_MS);
      this.released = () => {
        clearInterval(ticks);
        resolve();
      };
      this.post({ type: 'release' });
    });
  }

  // The runtime's reply, or null after 20 seconds without one. With `onSlow`, the request
  // waits for its reply however long it takes, and `onSlow` is called once, when 20 seconds
  // have passed since the call (the handshake counts: a runtime page slow to start is as slow)
  // or when the runtime says that it is still working on it.
  async request(message: Record<string, unknown>, onSlow?: () => void): Promise<Reply | null> {
    let told = false;
    const slow = onSlow
      ? () => {
          if (told || this.destroyed) return;
          told = true;
          onSlow();
        }
      : null;
    const slowTimer = slow ? setTimeout(slow, REQUEST_TIMEOUT_MS) : undefined;
    await this.handshake;
    const id = this.nextId++;
    return new Promise((resolve) => {
      const timer = slow
        ? slowTimer
        : setTimeout(() => {
            this.pending.delete(id);
            resolve(null);
          }, REQUEST_TIMEOUT_MS);
      this.pending.set(id, {
        timer,
        slow,
        answer: (reply) => {
          clearTimeout(timer);
          this.pending.delete(id);
          resolve(reply);
        },
      });
      this.post({ ...message, id });
    });
  }

  // The load's first error, null when it loaded cleanly. A load that takes long is not an
  // error: `onLoading` is told, and the answer, whenever it comes, decides.
  async load(html: string, rootId: string, onLoading: () => void = () => {}): Promise<string | null> {
    // The stamp the composition's reports will carry: made here and sent to the runtime page
    // alone, which writes it into that document.
    const reply = await this.request({ type: 'load', html, rootId, loadStamp: randomStamp() }, onLoading);
    return reply && typeof reply.error === 'string' ? reply.error : null;
  }

  async check(times: number[]): Promise<string | null> {
    return errorOf(await this.request({ type: 'check', times }));
  }

  async lint(html: string): Promise<LintReport> {
    const reply = await this.request({ type: 'lint', html });
    if (!reply) return LINT_TOO_SLOW;
    return reply.report as LintReport;
  }

  private post(message: Record<string, unknown>): void {
    this.frame.contentWindow?.postMessage({ ...message, stamp: this.stamp }, '*');
  }

  private stopHello(): void {
    if (this.helloTimer !== null) clearInterval(this.helloTimer);
    this.helloTimer = null;
  }

  private receive(event: { data: unknown; source: unknown }): void {
    const frameWindow = this.frame.contentWindow;
    if (!frameWindow || event.source !== frameWindow) return;
    const data = event.data;
    if (!data || typeof data !== 'object') return;
    const m = data as Reply;
    if (m.stamp !== this.stamp) return;
    if (this.destroyed) {
      if (m.type === 'released') this.destroy();
      return;
    }
    if (m.type === 'ready') {
      this.greeted = true;
      this.stopHello();
      this.settleHandshake();
    } else if ((m.type === 'done' || m.type === 'linted') && typeof m.id === 'number') {
      this.pending.get(m.id)?.answer(m);
    } else if (m.type === 'loading' && typeof m.id === 'number') {
      this.pending.get(m.id)?.slow?.();
    } else if (m.type === 'error' && typeof m.message === 'string' && m.message !== '') {
      this.onAsyncError(m.message);
    }
  }
}

function errorOf(reply: Reply | null): string | null {
  if (!reply) return TOO_SLOW;
  return typeof reply.error === 'string' ? reply.error : null;
}
