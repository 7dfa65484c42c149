// The preview: a sandboxed frame playing the runtime page, fed the composition assembled from
// the open project's files, with the placeholder while there is nothing to play, a notice while
// a composition is still loading, and the error box when the composition has a problem.
//
// Each project gets a frame of its own, and so a runtime document of its own: every
// composition shares the runtime page's origin and can change that page, so what one project's
// composition leaves there must never see the next project's loads, files or problem box. The
// frames come from a pool that keeps the next one started behind the shown one (see FramePool).
//
// A project whose composition was running when the page last ended (it stopped answering, ran
// out of memory or crashed) is held: its composition is not sent to a frame, and the stage says
// why with a button that plays it. Played by that button, or changed since, it plays on trial:
// its hold ends once it has played a while without the page ending (see previewHold). The shell
// is told of every composition before it runs (see livePreview).
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { previewAssetsBase } from '../../bridge/commands';
import type { ProjectFiles } from '../../bridge/records';
import { previewUrl } from '../../bridge/shim';
import { translate } from '../../i18n/translate';
import { BENCH_ONE_FRAME_KEY, readStored } from '../../storage/storage';
import { beforeStudioLeaves } from '../../store/leaving';
import { ReportButton } from '../report/ReportButton';
import { assembleComposition } from './assemble';
import { FramePool } from './framePool';
import { INITIAL_ASPECT, PreviewLoader } from './previewLoader';
import { livePreviews, type LiveRun } from './livePreview';
import { fingerprintOf, heldPreview, holdState, releasePreview, trialMs, type HoldReason } from './previewHold';

const HELD_TEXTS = {
  unresponsive: 'previewHeldUnresponsive',
  memory: 'previewHeldMemory',
  crashed: 'previewHeldCrashed',
} as const;

// The stage's outline, drawn over the frame in pieces (see stage.css).
const EDGES = ['top', 'right', 'bottom', 'left'] as const;
const CORNERS = ['top-left', 'top-right', 'bottom-right', 'bottom-left'] as const;

// "W / H" as the number W / H, for the stylesheet's sizing.
function ratioOf(aspect: string): string {
  const [w, h] = aspect.split('/').map(Number);
  return String(w / h);
}

type Trial = { projectId: string; ms: number; timer: ReturnType<typeof setTimeout> | null } | null;

function stopTrialClock(trial: Trial): void {
  if (trial?.timer != null) clearTimeout(trial.timer);
  if (trial) trial.timer = null;
}

// A load of the project on trial has answered: once its composition has played the trial's time
// from here without the page ending, its hold ends. A newer load starts the clock again.
function startTrialClock(trial: Trial, projectId: string | null): void {
  if (!trial || trial.projectId !== projectId) return;
  stopTrialClock(trial);
  trial.timer = setTimeout(() => {
    trial.timer = null;
    releasePreview(trial.projectId);
  }, trial.ms);
}

export function Preview(props: { projectId: string | null; title?: string; files: ProjectFiles; working: boolean }) {
  const { projectId, files } = props;
  const frames = useRef<HTMLDivElement>(null);
  const pool = useRef<FramePool | null>(null);
  const loader = useRef<PreviewLoader | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [aspect, setAspect] = useState(INITIAL_ASPECT);
  // The open project's hold: why its preview is paused, or null while it plays.
  const [held, setHeld] = useState<{ projectId: string; reason: HoldReason } | null>(null);
  // The composition's base address: the project's folder through the preview route the shell
  // serves over loopback HTTP (the web view plays no video or audio from a custom scheme),
  // under a token the shell gives this project alone.
  const [base, setBase] = useState<{ projectId: string; address: string } | null>(null);
  // The held project playing on trial, with how long it has to play, and the clock that ends its
  // hold; it ends with the project's view (another project opens, the stage goes).
  const trial = useRef<Trial>(null);

  // The frames live in a box of their own, which the pool fills and the view never redraws: an
  // iframe moved in the document would load its page again.
  useEffect(() => {
    const current = new FramePool(frames.current!, {
      url: previewUrl(),
      title: translate('previewTitle'),
      // The switch benchmark's baseline exists only in a test build's page, and only a window
      // driven by WebDriver (the benchmark's) honours its key: a user's window keeps a fresh
      // document per project whatever its storage holds.
      oneFrame: __GD_TEST_HOOKS__ && navigator.webdriver === true && readStored(BENCH_ONE_FRAME_KEY) === '1',
    });
    pool.current = current;
    return () => {
      current.dispose();
      pool.current = null;
    };
  }, []);

  // Each project takes a frame of its own (the previous project's frame is gone before this
  // runs); its bridge listens to that frame only, and nothing of the previous project's loads
  // arrives. Once the project has loaded, or has nothing to load, the next frame is started.
  // The shell hears of the project's composition before the frame first gets it, and hears that
  // it no longer runs once the frame has let go of it.
  useEffect(() => {
    const frames = pool.current!;
    const shown = frames.take((message) => setError(message));
    let run: LiveRun | null = null;
    let gone = false;
    const current = new PreviewLoader({
      setError,
      setAspect,
      setLoading,
      load: async (html, rootId, onLoading) => {
        stopTrialClock(trial.current);
        if (projectId !== null && run === null) {
          const started = livePreviews.start(projectId);
          run = started.run;
          await started.told;
        }
        if (gone) return null;
        const error = await shown.bridge.load(html, rootId, onLoading).finally(() => frames.prepareSpare());
        if (!gone) startTrialClock(trial.current, projectId);
        return error;
      },
    });
    loader.current = current;
    setError(null);
    setLoading(false);
    // The frame goes, and the shell hears that its composition no longer runs once it has let go.
    const release = () => {
      gone = true;
      current.dispose();
      const going = run;
      return shown.release().then(() => going?.end());
    };
    // Before another screen replaces the studio, the frame goes while it is still in the page.
    const leaving = beforeStudioLeaves(release);
    return () => {
      leaving();
      void release();
      if (loader.current === current) loader.current = null;
      stopTrialClock(trial.current);
      trial.current = null;
    };
  }, [projectId]);

  useEffect(() => {
    if (projectId === null) return;
    let live = true;
    // A failure leaves the frame empty: the project is gone, which the studio reports itself.
    previewAssetsBase(projectId).then(
      (address) => live && setBase({ projectId, address }),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [projectId]);

  const address = projectId !== null && base?.projectId === projectId ? base.address : null;
  // Nothing to hand the frame until the project's base address is known.
  const result = useMemo(
    () => (projectId === null || address !== null ? assembleComposition(files, address) : null),
    [files, projectId, address],
  );
  useEffect(() => {
    if (!result) return;
    // A held composition is not sent; the same composition changed is, on trial.
    if (projectId !== null && result.ok) {
      const onTrial = trial.current?.projectId === projectId;
      const state = onTrial ? 'trial' : holdState(projectId, fingerprintOf(files));
      const hold = state === 'held' ? heldPreview(projectId) : null;
      if (hold) {
        setAspect(`${result.width} / ${result.height}`);
        setHeld({ projectId, reason: hold.reason });
        pool.current?.prepareSpare();
        return;
      }
      if (state === 'trial' && onTrial) trial.current!.ms = trialMs(result.duration);
      else if (state === 'trial') trial.current = { projectId, ms: trialMs(result.duration), timer: null };
    }
    setHeld(null);
    loader.current?.handle(result);
    if (!result.ok) pool.current?.prepareSpare();
  }, [result, projectId, files]);

  const playHeld = () => {
    if (projectId === null || !result?.ok) return;
    trial.current = { projectId, ms: trialMs(result.duration), timer: null };
    setHeld(null);
    loader.current?.handle(result);
  };
  const shownHold = held !== null && held.projectId === projectId ? held : null;

  const hasIndex = Object.hasOwn(files, 'index.html');
  return (
    <div class="preview">
      <div class="preview-stage" style={{ aspectRatio: aspect, '--preview-ratio': ratioOf(aspect) }}>
        <div ref={frames} class="preview-frames" />
        {!hasIndex && <div class="preview-empty">{translate(props.working ? 'previewWaiting' : 'previewEmpty')}</div>}
        {hasIndex && shownHold && (
          <div class="preview-empty preview-held" data-state="held" role="status">
            <p>{translate(HELD_TEXTS[shownHold.reason], { title: props.title ?? '' })}</p>
            <button type="button" class="pill" onClick={playHeld}>
              {translate('previewPlay')}
            </button>
          </div>
        )}
        {hasIndex && !shownHold && loading && (
          <div class="preview-empty" data-state="loading" role="status">
            {translate('previewLoading')}
          </div>
        )}
        {EDGES.map((edge) => (
          <span key={edge} class="preview-edge" data-edge={edge} aria-hidden="true" />
        ))}
        {CORNERS.map((corner) => (
          <span key={corner} class="preview-corner" data-corner={corner} aria-hidden="true" />
        ))}
      </div>
      {hasIndex && error !== null && (
        <div class="preview-error" role="alert">
          <strong>{translate('previewProblem')}</strong> {translate('previewProblemHint')}
          <pre>{error}</pre>
          <ReportButton key={error} error={error} context="Preview" agent={null} />
        </div>
      )}
    </div>
  );
}
