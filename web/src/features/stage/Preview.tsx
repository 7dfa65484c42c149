// The preview: a sandboxed frame playing the runtime page, fed the composition assembled from
// the open project's files, with the placeholder while there is nothing to play and the error
// box when the composition has a problem. The frame and its bridge live as long as the view.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { ProjectFiles } from '../../bridge/records';
import { previewMediaUrl, previewUrl } from '../../bridge/shim';
import { translate } from '../../i18n/translate';
import { ReportButton } from '../report/ReportButton';
import { assembleComposition } from './assemble';
import { PreviewBridge } from './previewBridge';
import { INITIAL_ASPECT, PreviewLoader } from './previewLoader';

// The stage's outline, drawn over the frame in pieces (see stage.css).
const EDGES = ['top', 'right', 'bottom', 'left'] as const;
const CORNERS = ['top-left', 'top-right', 'bottom-right', 'bottom-left'] as const;

// The composition's base address: the project's folder through the preview route the shell
// serves over loopback HTTP, since the web view plays no video or audio from a custom scheme.
const assetsBase = (projectId: string) => previewMediaUrl(`/assets/${projectId}/`);

// "W / H" as the number W / H, for the stylesheet's sizing.
function ratioOf(aspect: string): string {
  const [w, h] = aspect.split('/').map(Number);
  return String(w / h);
}

export function Preview(props: { projectId: string | null; files: ProjectFiles; working: boolean }) {
  const frame = useRef<HTMLIFrameElement>(null);
  const loader = useRef<PreviewLoader | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [aspect, setAspect] = useState(INITIAL_ASPECT);

  useEffect(() => {
    const bridge = new PreviewBridge(frame.current!, (message) => setError(message));
    loader.current = new PreviewLoader({ setError, setAspect, load: (html, rootId) => bridge.load(html, rootId) });
    return () => {
      bridge.destroy();
      loader.current = null;
    };
  }, []);

  const { projectId, files } = props;
  const result = useMemo(() => assembleComposition(files, projectId === null ? null : assetsBase(projectId)), [files, projectId]);
  useEffect(() => loader.current?.handle(result), [result]);

  const hasIndex = Object.hasOwn(files, 'index.html');
  return (
    <div class="preview">
      <div class="preview-stage" style={{ aspectRatio: aspect, '--preview-ratio': ratioOf(aspect) }}>
        <iframe ref={frame} class="preview-frame" src={previewUrl()} sandbox="allow-scripts" title={translate('previewTitle')} />
        {!hasIndex && <div class="preview-empty">{translate(props.working ? 'previewWaiting' : 'previewEmpty')}</div>}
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
