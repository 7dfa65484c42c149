// The Sound effects section: download the pack with live progress, stop, reveal or delete it, add
// the user's own audio files, and list every sound with search, a category filter and playback.
import { useCallback, useEffect, useState } from 'preact/hooks';
import media from '../../../../config/media.json';
import type { SfxClipStatus, SfxEvent, SfxStatus } from '../../bridge/records';
import { sfxAddCustom, sfxCancel, sfxDownload, sfxRemove, sfxRemoveCustom, sfxReveal, sfxStatus } from '../../bridge/commands';
import { errorMessage, openFilesDialog } from '../../bridge/shim';
import { PlusIcon } from '../../design/icons';
import { translate, translateBackendText } from '../../i18n/translate';
import { useClipPlayer } from './soundPlayer';
import { sfxDerived, type Progress } from './sounds';
import { SoundsList } from './SoundsList';
import { SoundsPack } from './SoundsPack';

// The audio formats the sound library takes, as the native side reads them from the same file.
const AUDIO_EXTENSIONS = media.soundEffects;

// The library's state as the native side reports it, the download's progress, the message of
// the last failure, and the actions that change the library. Each action reloads the status
// after it; a failure's message stays through that reload.
function useSoundLibrary() {
  const [status, setStatus] = useState<SfxStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);

  // Reload; `keepError` keeps the message the action before it has just set. It only sets
  // state, so one function serves the section's whole life.
  const reload = useCallback(async (keepError: boolean) => {
    try {
      const s = await sfxStatus();
      setStatus(s);
      if (!keepError) setError(null);
    } catch (e) {
      setError(errorMessage(e));
    }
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

  // `onAdded` runs once the files were handed over, before the reload.
  const addSounds = async (onAdded: () => void) => {
    let paths: string[] | null;
    try {
      paths = await openFilesDialog({
        title: translate('sfxAddTitle'),
        filters: [{ name: translate('sfxFilterAudio'), extensions: AUDIO_EXTENSIONS }],
      });
    } catch (e) {
      setError(errorMessage(e));
      return;
    }
    if (!paths || paths.length === 0) return;
    try {
      const added = await sfxAddCustom(paths);
      setError(added === 0 ? translate('sfxNotAudio') : null);
      onAdded();
    } catch (e) {
      setError(errorMessage(e));
    }
    await reload(true);
  };

  // Runs `change`, then reloads; a failure's message stays.
  const changeThenReload = async (change: () => Promise<unknown>) => {
    let failed = false;
    try {
      await change();
    } catch (e) {
      failed = true;
      setError(errorMessage(e));
    }
    await reload(failed);
  };

  return {
    status,
    error,
    setError,
    progress,
    reload,
    download,
    addSounds,
    removeCustom: (clip: SfxClipStatus) => changeThenReload(() => sfxRemoveCustom(clip.id)),
    deletePack: () => changeThenReload(sfxRemove),
  };
}

export function SoundsSection() {
  const library = useSoundLibrary();
  const player = useClipPlayer(library.setError);
  const [search, setSearch] = useState('');
  const [category, setCategory] = useState('All');
  const { status, error, progress, reload } = library;

  useEffect(() => {
    void reload(false);
  }, [reload]);

  const d = sfxDerived(status, progress);
  return (
    <>
      <div class="sfx-heading">
        <h3>{translate('sectionSounds')}</h3>
        <button type="button" class="pill" onClick={() => void library.addSounds(() => setCategory('All'))}>
          <PlusIcon size={16} /> {translate('sfxAdd')}
        </button>
      </div>
      <p class="muted">{translate('sfxIntro')}</p>
      {status && (
        <SoundsPack
          status={status}
          progress={progress}
          derived={d}
          onDownload={() => void library.download()}
          onStop={() => void sfxCancel().catch(() => undefined)}
          onReveal={() => void sfxReveal().catch(() => undefined)}
          onDelete={() => {
            player.stop();
            void library.deletePack();
          }}
        />
      )}
      {error && <p class="update-failed">{translateBackendText(error)}</p>}
      {status && (
        <SoundsList
          clips={status.clips}
          categories={d.categories}
          search={search}
          onSearch={setSearch}
          category={category}
          onCategory={setCategory}
          playing={player.playing}
          onToggle={player.toggle}
          onRemove={(clip) => {
            player.stopClip(clip.id);
            void library.removeCustom(clip);
          }}
        />
      )}
      {!status && !error && <p class="muted">{translate('loading')}</p>}
    </>
  );
}
