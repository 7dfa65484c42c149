// The player's controls drawn only when the viewer can see a change. Each drawing of the time
// text or the progress bar repaints the preview, and while a composition plays the player
// redraws them ten times a second, shown or faded out. So:
// - the time is drawn only while the controls are shown, and only when it reads differently
//   from what they show; when they show again they catch up with the latest time at once;
// - a pause shows at once when the player announces it (its "pause" event, sent when something
//   asked it to pause), and otherwise only once it has lasted PAUSE_SHOWN_AFTER_MS. A looping
//   composition restarts with a seek, which pauses, then a play, and the composition's next
//   report or two still tell the old state: each such flicker showed the faded controls again
//   and restarted their hiding timer, so the controls of a composition shorter than that timer
//   never faded and were redrawn for as long as it played.

export interface ControlsApi {
  updateTime(time: number, duration: number): void;
  updatePlaying(playing: boolean): void;
}

// The controls' panel: the element that carries HIDDEN_CLASS while the controls are faded out.
export interface ControlsPanel {
  readonly classList: { contains(name: string): boolean };
}

export const HIDDEN_CLASS = 'hfp-hidden';
export const PAUSE_SHOWN_AFTER_MS = 250;

export interface QuietOptions {
  // Calls `changed` after each change of the panel's classes.
  watch(changed: () => void): void;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

// Returns what to call when the player announces a pause.
export function quietControls(api: ControlsApi, panel: ControlsPanel, options: QuietOptions): { paused(): void } {
  const drawTime = api.updateTime.bind(api);
  const drawPlaying = api.updatePlaying.bind(api);
  const hidden = () => panel.classList.contains(HIDDEN_CLASS);

  let latest: [number, number] | null = null;
  let shown: [number, number] | null = null;
  const catchUp = () => {
    if (!latest || hidden()) return;
    if (shown && shown[0] === latest[0] && shown[1] === latest[1]) return;
    shown = latest;
    drawTime(latest[0], latest[1]);
  };
  api.updateTime = (time, duration) => {
    latest = [time, duration];
    catchUp();
  };
  options.watch(catchUp);

  let drawn: boolean | null = null;
  let pausing: unknown = null;
  const draw = (playing: boolean) => {
    if (pausing !== null) options.clearTimeout(pausing);
    pausing = null;
    if (playing === drawn) return;
    drawn = playing;
    drawPlaying(playing);
  };
  api.updatePlaying = (playing) => {
    if (playing || drawn === null) draw(playing);
    else if (pausing === null && drawn) pausing = options.setTimeout(() => draw(false), PAUSE_SHOWN_AFTER_MS);
  };
  return { paused: () => draw(false) };
}
