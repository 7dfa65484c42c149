// The runtime page's side of the preview protocol: it answers the page (hello, load, check,
// lint, release), watches each composition load until it plays, and records errors, each reaching the
// page at once as an "error" message and the first of a load also in the load's answer.
//
// Only what a composition does is an error. A player that has not become ready by the ready
// wait's end is still loading (a busy computer takes its time): the page is told so with a
// "loading" message and the load goes on waiting, so that a late ready still plays.
//
// Whose messages count: the glue hands this session only the messages of the runtime page's
// parent (the page) and of the composition's own window; a composition's report counts only when
// it carries the stamp of the load that wrote its document, a random text the page makes anew
// for every load and sends with it, which neither a document already replaced nor any other
// frame can know. Every message
// to the page carries the stamp the page gave this frame, so the page knows it for this frame's.
//
// The player, the clock, the animation frames and the stamps come in from outside, so the
// procedure can be driven with fakes.
import type { LintReport } from './lint';
import { PLAYER_FAILED, noTimelineFor } from './texts';

export interface Player {
  pause(): void;
  play(): void;
  seek(seconds: number): void;
  // Hands the player a new document to play.
  setDocument(html: string): void;
  // Lets go of the document it plays and leaves the page: the frame is about to go.
  release(): void;
}

export interface SessionDeps {
  player: Player;
  postToParent(message: Record<string, unknown>): void;
  // The document as the player gets it, with the reporter for this load, stamped, written in.
  prepare(html: string, stamp: string): string;
  // A fresh stamp for a load whose request brings none (see `randomStamp`). The page makes each
  // load's stamp itself: the platform's random generator, once used in a document, keeps a
  // thread of its own for as long as that document lives.
  newStamp(): string;
  lint(html: string): Promise<LintReport>;
  // Resolves after the next animation frame.
  nextFrame(): Promise<void>;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

// How long a load waits for the player's ready before it tells the page it is still loading.
export const READY_WAIT_MS = 12_000;
// How long after the player's ready the timelines' report may take: the reporter sends it once
// the root's timeline is there, or 3 s after the document's load event, which itself may come
// after the player's ready; the wait only ends a load whose reporter never speaks.
export const KEYS_WAIT_MS = 6_000;

type Message = Record<string, unknown>;

export class RuntimeSession {
  // The number of the current load; 0 before the first.
  private load = 0;
  // The current load's stamp, which its reporter writes into every report; null before the first.
  private stamp: string | null = null;
  // The stamp the page gives this frame in its messages; every message to the page carries it.
  private pageStamp: string | null = null;
  private firstError: string | null = null;
  private keys: string[] | null = null;
  private detail = '';
  // Whether the player has announced its ready since the current load set its document.
  private ready = false;
  // Called after each change a load may be waiting for: the player's ready, an error recorded,
  // timelines reported.
  private changeListeners: Array<() => void> = [];

  constructor(private readonly deps: SessionDeps) {}

  start(): void {
    this.post({ type: 'ready' });
  }

  private post(message: Message): void {
    this.deps.postToParent(this.pageStamp === null ? message : { ...message, stamp: this.pageStamp });
  }

  recordError(text: string): void {
    if (this.firstError === null) this.firstError = text;
    this.post({ type: 'error', message: text });
    this.changed();
  }

  private changed(): void {
    for (const fn of [...this.changeListeners]) fn();
  }

  // The player's "ready" event: the composition's timeline is ready.
  playerReady(): void {
    this.ready = true;
    this.changed();
  }

  // The player's "error" event.
  playerError(detail: unknown): void {
    const message = detail && typeof detail === 'object' ? (detail as { message?: unknown }).message : undefined;
    this.recordError(typeof message === 'string' && message ? message : PLAYER_FAILED);
  }

  // A message from the runtime page's parent, the page.
  fromParent(data: unknown): void {
    if (!data || typeof data !== 'object') return;
    const m = data as Message;
    if (typeof m.stamp === 'string' && m.stamp !== '') this.pageStamp = m.stamp;
    switch (m.type) {
      case 'hello':
        this.post({ type: 'ready' });
        return;
      case 'lint':
        void this.deps.lint(String(m.html ?? '')).then((report) => this.post({ type: 'linted', id: m.id, report }));
        return;
      case 'load': {
        const stamp = typeof m.loadStamp === 'string' && m.loadStamp.length >= 16 ? m.loadStamp : this.deps.newStamp();
        void this.answer(m.id, () => this.runLoad(m.id, String(m.html ?? ''), String(m.rootId ?? ''), stamp));
        return;
      }
      case 'check':
        void this.answer(m.id, () => this.runCheck(Array.isArray(m.times) ? m.times.map(Number) : []));
        return;
      case 'release':
        this.deps.player.release();
        this.post({ type: 'released' });
        return;
      default:
        return;
    }
  }

  // A message from the composition's own window: its reporter.
  fromComposition(data: unknown): void {
    if (!data || typeof data !== 'object') return;
    const m = data as Message;
    // Only the current document's reporter knows its load's stamp: a message with another one
    // comes from a document already replaced (whose messages may still be on their way from
    // the same window), and one without is not a report.
    if (this.stamp === null || m.stamp !== this.stamp) return;
    if (m.type === 'gd-error') {
      if (typeof m.message === 'string') this.recordError(m.message);
    } else if (m.type === 'gd-timelines') {
      this.keys = Array.isArray(m.keys) ? m.keys.map(String) : [];
      this.detail = typeof m.detail === 'string' ? m.detail : '';
      this.changed();
    }
  }

  private async answer(id: unknown, procedure: () => Promise<void>): Promise<void> {
    try {
      await procedure();
    } catch (error) {
      this.recordError(error instanceof Error ? error.message : String(error));
    }
    this.post({ type: 'done', id, error: this.firstError });
  }

  private async runLoad(id: unknown, html: string, rootId: string, stamp: string): Promise<void> {
    const load = ++this.load;
    this.stamp = stamp;
    this.firstError = null;
    this.keys = null;
    this.detail = '';
    this.ready = false;
    // An earlier load still waiting for its player stops waiting: it has been replaced.
    this.changed();
    this.deps.player.pause();

    this.deps.player.setDocument(this.deps.prepare(html, stamp));
    // The first of: the player's ready, a recorded first error, a newer load.
    const outcome = () => (load !== this.load ? 'replaced' : this.ready ? 'ready' : this.firstError !== null ? 'error' : null);
    let result = await this.until(outcome, READY_WAIT_MS);
    if (result === null) {
      this.post({ type: 'loading', id });
      result = await this.until(outcome, null);
    }
    // A newer load owns the state from here on.
    if (load !== this.load || result !== 'ready') return;

    const keys = await this.until(() => this.keys, KEYS_WAIT_MS);
    if (load !== this.load) return;
    if (keys !== null && !keys.includes(rootId)) {
      this.recordError(noTimelineFor(rootId, this.detail));
      return;
    }
    await this.frames(2);
    if (load !== this.load) return;
    this.deps.player.play();
  }

  private async runCheck(times: number[]): Promise<void> {
    const { player } = this.deps;
    player.pause();
    for (const t of times) {
      player.seek(t);
      await this.frames(2);
      if (this.firstError !== null) break;
    }
    player.seek(0);
    player.play();
  }

  // The value as soon as it is not null, or null after `limitMs` (never, without a limit).
  private until<T>(read: () => T | null, limitMs: number | null): Promise<T | null> {
    return new Promise((resolve) => {
      const finish = () => {
        if (deadline !== null) this.deps.clearTimeout(deadline);
        this.changeListeners = this.changeListeners.filter((fn) => fn !== onChange);
        resolve(read());
      };
      const onChange = () => {
        if (read() !== null) finish();
      };
      const deadline = limitMs === null ? null : this.deps.setTimeout(finish, limitMs);
      this.changeListeners.push(onChange);
      onChange();
    });
  }

  private async frames(count: number): Promise<void> {
    for (let i = 0; i < count; i++) await this.deps.nextFrame();
  }
}
