// The render bar under the preview: "Save to publish", the progress of a running render with
// Stop, Save As and Show in Folder once there is a render, a failed render's message, and the
// warning of a finished render whose composition's script threw while it was drawn.
import type { RenderState } from '../../store/state';
import { saveFileDialog } from '../../bridge/shim';
import { renderReveal, renderSaveAs } from '../../bridge/commands';
import { CrossIcon, DownloadIcon, FolderOpenIcon, SendIcon } from '../../design/icons';
import { translate, translateBackendText } from '../../i18n/translate';
import { ReportButton } from '../report/ReportButton';
import { nativeMessageText, progressView, saveAsFileName } from './renderBarText';

export interface RenderBarProps {
  projectId: string;
  title: string;
  lastRender: string | null;
  state: RenderState;
  canRender: boolean;
  onRender: () => void;
  onStop: () => void;
  onError: (reason: unknown) => void;
}

export function RenderBar(props: RenderBarProps) {
  const { state } = props;
  if (state.status === 'rendering') {
    const view = progressView(state.label, state.percent, translateBackendText);
    return (
      <div class="render-bar">
        <div
          class="progress"
          role="progressbar"
          aria-label={view.ariaLabel}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(state.percent)}
        >
          <div class="progress-fill" style={{ width: view.fill }} />
        </div>
        <span class="render-label">{view.text}</span>
        <button type="button" class="pill pill-quiet" onClick={props.onStop}>
          <CrossIcon size={16} aria-hidden="true" />
          {translate('stop')}
        </button>
      </div>
    );
  }
  if (state.status === 'saving') {
    return (
      <div class="render-bar">
        <span class="render-label render-saving">{translate('renderSaving')}</span>
        <button type="button" class="pill pill-quiet" onClick={props.onStop}>
          <CrossIcon size={16} aria-hidden="true" />
          {translate('stop')}
        </button>
      </div>
    );
  }

  const saveAs = async () => {
    try {
      const destination = await saveFileDialog({
        defaultPath: saveAsFileName(props.title, translateBackendText),
        filters: [{ name: translate('renderFileType'), extensions: ['mp4'] }],
      });
      if (destination) await renderSaveAs(props.projectId, destination);
    } catch (e) {
      props.onError(e);
    }
  };
  const reveal = () => renderReveal(props.projectId).catch(props.onError);

  return (
    <div class="render-bar">
      <button type="button" class="pill pill-wide" disabled={!props.canRender} onClick={props.onRender}>
        <SendIcon size={16} aria-hidden="true" />
        {translate('renderSave')}
      </button>
      {props.lastRender && (
        <div class="render-actions">
          <button type="button" class="pill pill-quiet" onClick={() => void saveAs()}>
            <DownloadIcon size={16} aria-hidden="true" />
            {translate('renderSaveAs')}
          </button>
          <button type="button" class="pill pill-quiet" onClick={() => void reveal()}>
            <FolderOpenIcon size={16} aria-hidden="true" />
            {translate('renderShowFolder')}
          </button>
        </div>
      )}
      {state.status === 'failed' && (
        <div class="render-failed">
          {/* In the Tab order: a long message scrolls in its box, and the keys scroll it too. */}
          <p tabIndex={0}>{translate('renderFailed', { message: nativeMessageText(state.message, translateBackendText) })}</p>
          <ReportButton key={state.message} error={state.message} context="Save to publish" agent={null} />
        </div>
      )}
      {state.status === 'idle' && state.scriptError && (
        <div class="render-failed render-warning" role="status">
          <p>{translate('renderScriptWarning', { message: state.scriptError })}</p>
        </div>
      )}
    </div>
  );
}
