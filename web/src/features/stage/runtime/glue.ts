// The runtime page's start: one HyperFrames player in #root, the page's messages, the player's
// events and the page's own uncaught errors wired to the session, then "ready" to the parent.
import { runLint, type Linter } from './lint';
import { prepareDocument } from './prepare';
import { reporterScript } from './reporter';
import { RuntimeSession } from './session';

// The library texts written into every composition.
export interface RuntimeLibraries {
  gsap: string;
  three: string;
  runtime: string;
}

interface PlayerElement extends HTMLElement {
  play(): void;
  pause(): void;
  seek(seconds: number): void;
}

// The player's controls rewrite their time text and progress width on every state report, even
// when both read as before; each rewrite repaints the preview. While the preview is paused the
// composition still reports its (unchanged) state once a second, so a report that would show
// the same time and duration is not drawn again.
function skipUnchangedTimeDisplay(player: HTMLElement): void {
  const controls = (player as unknown as { controlsApi?: { updateTime?(time: number, duration: number): void } | null }).controlsApi;
  const draw = controls?.updateTime;
  if (!controls || typeof draw !== 'function') return;
  let shown: [number, number] | null = null;
  controls.updateTime = (time, duration) => {
    if (shown && shown[0] === time && shown[1] === duration) return;
    shown = [time, duration];
    draw.call(controls, time, duration);
  };
}

export function startRuntime(options: { linter: Linter; libraries: RuntimeLibraries }): RuntimeSession {
  const root = document.getElementById('root') ?? document.body;
  const player = document.createElement('hyperframes-player') as PlayerElement;
  player.setAttribute('controls', '');
  player.setAttribute('loop', '');
  // The load procedure's own deadline is the only one.
  player.setAttribute('no-load-timeout', '');
  // While the preview is paused, the composition's runtime reports its state to the player once
  // a second instead of every 80 ms: each report redraws the player's controls, which kept a
  // core busy for as long as a paused project stayed open.
  player.setAttribute('low-power-idle', '');
  player.setAttribute('style', 'display:block;width:100%;height:100%');
  root.appendChild(player);
  skipUnchangedTimeDisplay(player);

  const session = new RuntimeSession({
    player: {
      pause: () => player.pause(),
      play: () => player.play(),
      seek: (seconds) => player.seek(seconds),
      setDocument: (html) => player.setAttribute('srcdoc', html),
    },
    postToParent: (message) => window.parent.postMessage(message, '*'),
    prepare: (html, load) => prepareDocument(html, { reporter: reporterScript(load), ...options.libraries }),
    lint: (html) => runLint(options.linter, html),
    nextFrame: () => new Promise((resolve) => requestAnimationFrame(() => resolve())),
    setTimeout: (fn, ms) => window.setTimeout(fn, ms),
    clearTimeout: (handle) => window.clearTimeout(handle as number),
  });

  window.addEventListener('error', (event) => {
    if (!(event instanceof ErrorEvent)) return;
    const error = event.error as { message?: unknown } | null | undefined;
    const message = error && typeof error.message === 'string' && error.message ? error.message : event.message;
    session.recordError(String(message));
  });
  player.addEventListener('ready', () => session.playerReady());
  player.addEventListener('error', (event) => session.playerError((event as unknown as CustomEvent).detail));
  window.addEventListener('message', (event) => {
    if (event.source === window.parent) session.fromParent(event.data);
    else session.fromComposition(event.data);
  });

  session.start();
  return session;
}
