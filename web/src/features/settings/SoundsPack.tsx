// The sound effects pack's box: what is downloaded and the one action that fits (download or
// continue, stop a download, or open and delete the complete pack), with the download's bar.
import type { SfxStatus } from '../../bridge/records';
import { DownloadIcon, FolderIcon, TrashIcon } from '../../design/icons';
import { translate } from '../../i18n/translate';
import { formatMB, type Progress, type SfxDerived } from './sounds';

function packText(status: SfxStatus, progress: Progress | null, d: SfxDerived): string {
  if (progress)
    return translate('sfxDownloading', {
      percent: String(d.percent),
      done: formatMB(progress.doneBytes),
      total: formatMB(progress.totalBytes),
    });
  if (d.complete) return translate('sfxComplete', { count: String(d.packCount) });
  if (d.partial) return translate('sfxPartial', { done: formatMB(status.downloadedBytes), total: formatMB(status.totalBytes) });
  if (d.packCount > 0) return translate('sfxToDownload', { count: String(d.packCount), total: formatMB(status.totalBytes) });
  return translate('sfxUnavailable');
}

export function SoundsPack(props: {
  status: SfxStatus;
  progress: Progress | null;
  derived: SfxDerived;
  onDownload: () => void;
  onStop: () => void;
  onReveal: () => void;
  onDelete: () => void;
}) {
  const { progress, derived: d } = props;
  return (
    <>
      <div class="update-box">
        <span>{packText(props.status, progress, d)}</span>
        {progress ? (
          <button type="button" class="pill pill-quiet" onClick={props.onStop}>
            {translate('stop')}
          </button>
        ) : d.complete ? (
          <div class="sfx-actions">
            <button type="button" class="pill pill-quiet" onClick={props.onReveal}>
              <FolderIcon size={16} /> {translate('sfxOpenFolder')}
            </button>
            <button type="button" class="pill pill-quiet" onClick={props.onDelete}>
              <TrashIcon size={16} /> {translate('deleteAction')}
            </button>
          </div>
        ) : (
          <button type="button" class="pill" onClick={props.onDownload}>
            <DownloadIcon size={16} /> {translate(d.partial ? 'sfxContinue' : 'sfxDownloadAll')}
          </button>
        )}
      </div>
      {progress && (
        <div class="sfx-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={d.percent}>
          <div class="progress-fill" style={{ width: `${d.percent}%` }} />
        </div>
      )}
    </>
  );
}
