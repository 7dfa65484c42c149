// The preview: a sandboxed frame playing the runtime page, fed the composition assembled from
// the open project's files, with the placeholder while there is nothing to play, a notice while
// a composition is still loading, and the error box when the composition has a problem.
//
// Each project gets a frame of its own, and so a runtime document of its own: every
// composition shares the runtime page's origin and can change that page, so what one project's
// composition leaves there must never see the next project's loads, files or problem box. The
// frames come from a pool that keeps the next one started behind the shown one (see FramePool).
//
// A project whose composition was open when the page last ended (it stopped answering, ran out
// of memory or crashed) is held: its composition is not sent to a frame, and the stage says why
// with a button that plays it, until its composition changes (see previewHold).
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
import { fingerprintOf, heldPreview, releasePreview, staysHeld, type HoldReason } from './previewHold';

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
  useEffect(() => {
    const frames = pool.current!;
    const shown = frames.take((message) => setError(message));
    const current = new PreviewLoader({
      setError,
      setAspect,
      setLoading,
      load: (html, rootId, onLoading) => shown.bridge.load(html, rootId, onLoading).finally(() => frames.prepareSpare()),
    });
    loader.current = current;
    setError(null);
    setLoading(false);
    // Before another screen replaces the studio, the frame goes while it is still in the page.
    const leaving = beforeStudioLeaves(() => {
      current.dispose();
      return shown.release();
    });
    return () => {
      leaving();
      current.dispose();
      void shown.release();
      if (loader.current === current) loader.current = null;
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
    // A held composition is not sent; the same composition changed is, and ends the hold.
    const hold = projectId === null ? null : heldPreview(projectId);
    if (hold && result.ok && projectId !== null && staysHeld(projectId, fingerprintOf(files))) {
      setAspect(`${result.width} / ${result.height}`);
      setHeld({ projectId, reason: hold.reason });
      pool.current?.prepareSpare();
      return;
    }
    setHeld(null);
    loader.current?.handle(result);
    if (!result.ok) pool.current?.prepareSpare();
  }, [result, projectId, files]);

  const playHeld = () => {
    if (projectId === null || !result) return;
    releasePreview(projectId);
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
