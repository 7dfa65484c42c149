// Which project's composition runs in a preview frame, as the shell is told: when the web process
// ends, the shell lays the ending to that composition (the reloaded page holds its preview), or,
// when none runs, to the page's own work. A composition runs from the moment it is handed to a
// frame until that frame has let go of it; a frame that goes may still run its composition for a
// moment after the next project's frame got one, so the newest composition that still runs is
// the one named, and the one before it again once the newest has gone.
import { setLivePreview } from '../../bridge/shim';

// How long a composition waits for the shell to hear of it before it is handed to its frame all
// the same (the shell answers at once unless its own thread is held up).
export const TELL_WAIT_MS = 1_000;

export interface LiveRun {
  // The composition's frame has let go of it.
  end(): void;
}

export class LivePreviews {
  private readonly runs: Array<{ projectId: string }> = [];
  private told: string | null = null;
  private telling: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly tell: (projectId: string | null) => Promise<unknown> = setLivePreview,
    private readonly wait: (ms: number) => Promise<void> = (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  ) {}

  // A composition of `projectId` is about to be handed to a frame. Resolves once the shell has
  // heard of it (or after TELL_WAIT_MS without an answer): only then may it run.
  start(projectId: string): { run: LiveRun; told: Promise<void> } {
    const entry = { projectId };
    this.runs.push(entry);
    const told = Promise.race([this.update(), this.wait(TELL_WAIT_MS)]).then(() => {});
    let ended = false;
    return {
      told,
      run: {
        end: () => {
          if (ended) return;
          ended = true;
          this.runs.splice(this.runs.indexOf(entry), 1);
          void this.update();
        },
      },
    };
  }

  // The project now named, as the shell was last told.
  get current(): string | null {
    return this.told;
  }

  // The shell hears each change in order; a failure (a shell without the command) is let be.
  private update(): Promise<unknown> {
    const now = this.runs.at(-1)?.projectId ?? null;
    if (now === this.told) return this.telling;
    this.told = now;
    this.telling = this.tell(now).catch(() => {});
    return this.telling;
  }
}

// The page's one record: compositions of every preview view count, also those of a view that
// has gone while its frame still lets go.
export const livePreviews = new LivePreviews();
