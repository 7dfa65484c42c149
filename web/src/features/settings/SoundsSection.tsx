// The Sound effects section: download the pack with live progress, stop, reveal or delete it, add
// the user's own audio files, and list every sound with search, a category filter and playback.
import { useEffect, useRef, useState } from 'preact/hooks';
import media from '../../../../config/media.json';
import type { SfxClipStatus, SfxEvent, SfxStatus } from '../../bridge/records';
import { sfxAddCustom, sfxCancel, sfxDownload, sfxRemove, sfxRemoveCustom, sfxReveal, sfxStatus } from '../../bridge/commands';
import { errorMessage, mediaFileUrl, openFilesDialog } from '../../bridge/shim';
import { CrossIcon, DownloadIcon, FolderIcon, PauseIcon, PlayIcon, PlusIcon, SearchIcon, TrashIcon } from '../../design/icons';
import { translate, translateBackendText } from '../../i18n/translate';
import { formatClipLength, formatMB, shownClips, sfxDerived, type Progress } from './logic';

// The audio formats the sound library takes, as the native side reads them from the same file.
const AUDIO_EXTENSIONS = media.soundEffects;

export function SoundsSection() {
  const [status, setStatus] = useState<SfxStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [search, setSearch] = useState('');
  const [category, setCategory] = useState('All');
  const [playing, setPlaying] = useState<string | null>(null);
  const player = useRef<HTMLAudioElement | null>(null);
  const playingRef = useRef<string | null>(null);
  playingRef.current = playing;

  // Reload; `keepError` keeps the message the action before it has just set.
  const reload = async (keepError: boolean) => {
    try {
      const s = await sfxStatus();
      setStatus(s);
      if (!keepError) setError(null);
    } catch (e) {
      setError(errorMessage(e));
    }
  };

  const stop = () => {
    player.current?.pause();
    player.current = null;
    setPlaying(null);
  };

  useEffect(() => {
    void reload(false);
    return () => {
      player.current?.pause();
      player.current = null;
    };
  }, []);

  const download = async () => {
    setError(null);
    setProgress({ doneBytes: 0, totalBytes: status?.totalBytes ?? 0 });
    try {
      await sfxDownload((ev: SfxEvent) => {
        if (ev.type === 'progress') setProgress({ doneBytes: ev.doneBytes, totalBytes: ev.totalBytes });
        else if (ev.type === 'failed') setError(ev.message);
      });
    } catch (e) {
      setError(errorMessage(e));
    }
    setProgress(null);
    await reload(true);
  };

  const addSounds = async () => {
    let paths: string[] | null;
    try {
      paths = await openFilesDialog({ title: translate('sfxAddTitle'), filters: [{ name: translate('sfxFilterAudio'), extensions: AUDIO_EXTENSIONS }] });
    } catch (e) {
      setError(errorMessage(e));
      return;
    }
    if (!paths || paths.length === 0) return;
    try {
      const added = await sfxAddCustom(paths);
      setError(added === 0 ? translate('sfxNotAudio') : null);
      setCategory('All');
    } catch (e) {
      setError(errorMessage(e));
    }
    await reload(true);
  };

  const removeCustom = async (clip: SfxClipStatus) => {
    if (playingRef.current === clip.id) stop();
    let failed = false;
    try {
      await sfxRemoveCustom(clip.id);
    } catch (e) {
      failed = true;
      setError(errorMessage(e));
    }
    await reload(failed);
  };

  const deletePack = async () => {
    stop();
    let failed = false;
    try {
      await sfxRemove();
    } catch (e) {
      failed = true;
      setError(errorMessage(e));
    }
    await reload(failed);
  };

  const toggle = (clip: SfxClipStatus) => {
    if (playingRef.current === clip.id) {
      stop();
      return;
    }
    stop();
    const audio = new Audio(clip.downloaded ? mediaFileUrl(clip.path) : clip.path);
    player.current = audio;
    const failed = () => {
      if (player.current !== audio) return;
      setError(translate(clip.downloaded ? 'sfxPlayFailed' : 'sfxLoadFailed', { name: clip.name }));
      player.current = null;
      setPlaying(null);
    };
    audio.onended = () => {
      if (player.current === audio) {
        player.current = null;
        setPlaying(null);
      }
    };
    audio.onerror = failed;
    setPlaying(clip.id);
    audio.play().catch(() => {
      if (player.current === audio) {
        player.current = null;
        setPlaying(null);
      }
    });
  };

  const d = sfxDerived(status, progress);
  const shown = status ? shownClips(status.clips, category, search) : [];
  let boxText = '';
  if (status) {
    if (progress)
      boxText = translate('sfxDownloading', { percent: String(d.percent), done: formatMB(progress.doneBytes), total: formatMB(progress.totalBytes) });
    else if (d.complete) boxText = translate('sfxComplete', { count: String(d.packCount) });
    else if (d.partial) boxText = translate('sfxPartial', { done: formatMB(status.downloadedBytes), total: formatMB(status.totalBytes) });
    else if (d.packCount > 0) boxText = translate('sfxToDownload', { count: String(d.packCount), total: formatMB(status.totalBytes) });
    else boxText = translate('sfxUnavailable');
  }

  return (
    <>
      <div class="sfx-heading">
        <h3>{translate('sectionSounds')}</h3>
        <button type="button" class="pill" onClick={() => void addSounds()}>
          <PlusIcon size={16} /> {translate('sfxAdd')}
        </button>
      </div>
      <p class="muted">{translate('sfxIntro')}</p>
      {status && (
        <div class="update-box">
          <span>{boxText}</span>
          {progress ? (
            <button type="button" class="pill pill-quiet" onClick={() => void sfxCancel().catch(() => undefined)}>
              {translate('stop')}
            </button>
          ) : d.complete ? (
            <div class="sfx-actions">
              <button type="button" class="pill pill-quiet" onClick={() => void sfxReveal().catch(() => undefined)}>
                <FolderIcon size={16} /> {translate('sfxOpenFolder')}
              </button>
              <button type="button" class="pill pill-quiet" onClick={() => void deletePack()}>
                <TrashIcon size={16} /> {translate('deleteAction')}
              </button>
            </div>
          ) : (
            <button type="button" class="pill" onClick={() => void download()}>
              <DownloadIcon size={16} /> {translate(d.partial ? 'sfxContinue' : 'sfxDownloadAll')}
            </button>
          )}
        </div>
      )}
      {progress && (
        <div class="sfx-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={d.percent}>
          <div class="progress-fill" style={{ width: `${d.percent}%` }} />
        </div>
      )}
      {error && <p class="update-failed">{translateBackendText(error)}</p>}
      {status && (
        <>
          <div class="sfx-filters">
            <label class="sfx-search">
              <SearchIcon size={16} />
              <input
                type="search"
                value={search}
                placeholder={translate('sfxSearch')}
                aria-label={translate('sfxSearch')}
                onInput={(e) => setSearch((e.target as HTMLInputElement).value)}
              />
            </label>
            <select aria-label={translate('sfxCategory')} value={category} onChange={(e) => setCategory((e.target as HTMLSelectElement).value)}>
              {d.categories.map((c) => (
                <option value={c} selected={c === category}>
                  {c === 'All' ? translate('sfxAll') : translateBackendText(c)}
                </option>
              ))}
            </select>
          </div>
          <ul class="sfx-list">
            {shown.length === 0 && <li class="muted">{translate('sfxNoMatch')}</li>}
            {shown.map((clip) => (
              <li key={clip.id}>
                <button
                  type="button"
                  class={playing === clip.id ? 'sfx-play playing' : 'sfx-play'}
                  aria-label={translate(playing === clip.id ? 'sfxStopItem' : 'sfxPlayItem', { name: clip.name })}
                  onClick={() => toggle(clip)}
                >
                  {playing === clip.id ? <PauseIcon size={16} /> : <PlayIcon size={16} />}
                </button>
                <div>
                  <span class="sfx-name">{clip.name}</span>
                  <span class="muted sfx-meta">
                    {translateBackendText(clip.category)}
                    {clip.seconds > 0 && ` · ${formatClipLength(clip.seconds)}`}
                  </span>
                </div>
                {clip.custom && (
                  <button
                    type="button"
                    class="sfx-remove"
                    aria-label={translate('removeItem', { name: clip.name })}
                    title={translate('remove')}
                    onClick={() => void removeCustom(clip)}
                  >
                    <CrossIcon size={16} />
                  </button>
                )}
              </li>
            ))}
          </ul>
        </>
      )}
      {!status && !error && <p class="muted">{translate('loading')}</p>}
    </>
  );
}
