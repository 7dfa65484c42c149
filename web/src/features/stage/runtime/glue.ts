// The runtime page's start: one HyperFrames player in #root, the page's messages, the player's
// events and the page's own uncaught errors wired to the session, then "ready" to the parent.
import { quietControls, type ControlsApi } from './controls';
import { runLint, type Linter } from './lint';
import { prepareDocument } from './prepare';
import { closeComposition } from './release';
import { reporterScript } from './reporter';
import { RuntimeSession } from './session';
import { randomStamp } from './stamp';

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

// The player's controls, drawn only when the viewer can see a change (see `quietControls`).
function quietPlayerControls(player: PlayerElement): void {
  const api = (player as unknown as { controlsApi?: ControlsApi | null }).controlsApi;
  const panel = player.shadowRoot?.querySelector('.hfp-controls');
  if (!api || typeof api.updateTime !== 'function' || typeof api.updatePlaying !== 'function' || !panel) return;
  const quiet = quietControls(api, panel, {
    watch: (changed) => new MutationObserver(changed).observe(panel, { attributes: true, attributeFilter: ['class'] }),
    setTimeout: (fn, ms) => window.setTimeout(fn, ms),
    clearTimeout: (handle) => window.clearTimeout(handle as number),
  });
  player.addEventListener('pause', () => quiet.paused());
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
  quietPlayerControls(player);
  const compositionFrame = () => (player as unknown as { iframe?: HTMLIFrameElement | null }).iframe ?? null;
  // The composition's document now in the player's frame, when this page can reach it.
  const composition = (): Document | null => {
    try {
      return compositionFrame()?.contentDocument ?? null;
    } catch {
      return null;
    }
  };
  // The window of the player's frame, the one window whose reports count; none once the player
  // has left the page.
  const compositionWindow = (): Window | null => (player.isConnected ? (compositionFrame()?.contentWindow ?? null) : null);

  const session = new RuntimeSession({
    player: {
      pause: () => player.pause(),
      play: () => player.play(),
      seek: (seconds) => player.seek(seconds),
      // The document the next load replaces is let go of first.
      setDocument: (html) => {
        closeComposition(composition());
        player.setAttribute('srcdoc', html);
      },
      release: () => {
        closeComposition(composition());
        player.remove();
      },
    },
    postToParent: (message) => window.parent.postMessage(message, '*'),
    prepare: (html, stamp) => prepareDocument(html, { reporter: reporterScript(stamp), ...options.libraries }),
    newStamp: randomStamp,
    lint: (html) => runLint(options.linter, html),
    nextFrame: () => new Promise((resolve) => requestAnimationFrame(() => resolve())),
    setTimeout: (fn, ms) => window.setTimeout(fn, ms),
    clearTimeout: (handle) => window.clearTimeout(handle as number),
  });

  window.addEventListener('error', (event) => {
    if (!(event instanceof ErrorEvent)) return;
    // The runtime page's own scripts are its own origin, so their errors always carry their
    // details. A muted error (no error object, no source) comes from a composition's document,
    // whose reporter tells each of its errors with the number of its load; here it could not be
    // told apart from a document already replaced, so it is left to the reporter.
    if (event.error == null && !event.filename) return;
    const error = event.error as { message?: unknown } | null | undefined;
    const message = error && typeof error.message === 'string' && error.message ? error.message : event.message;
    session.recordError(String(message));
  });
  player.addEventListener('ready', () => session.playerReady());
  player.addEventListener('error', (event) => session.playerError((event as unknown as CustomEvent).detail));
  // Messages count from two windows only: the page's, this page's parent, and the composition's
  // own. Any frame of the window can post here (a composition of another project among them,
  // which may run on after its frame was told to go); the player and the HyperFrames runtime
  // check their senders' windows as well.
  window.addEventListener('message', (event) => {
    const source = event.source;
    if (source === null) return;
    if (source === window.parent) session.fromParent(event.data);
    else if (source === compositionWindow()) session.fromComposition(event.data);
  });

  // The page asks for the release before the frame goes; when the frame goes without it (the
  // whole page reloads), the composition's media are still emptied and the player leaves the
  // page, which stops its clocks, observers and listeners, before the document is torn down.
  window.addEventListener('pagehide', () => {
    closeComposition(composition());
    player.remove();
  });

  session.start();
  return session;
}
