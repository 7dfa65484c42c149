// The Sound effects section: download the pack with live progress, stop, reveal or delete it, add
// the user's own audio files, and list every sound with search, a category filter and playback.
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import media from '../../../../config/media.json';
import type { SfxClipStatus, SfxEvent, SfxStatus } from '../../bridge/records';
import { sfxAddCustom, sfxCancel, sfxDownload, sfxRemove, sfxRemoveCustom, sfxReveal, sfxStatus } from '../../bridge/commands';
import { errorMessage, openFilesDialog } from '../../bridge/shim';
import { PlusIcon } from '../../design/icons';
import { translate, translateBackendText } from '../../i18n/translate';
import { useClipPlayer } from './soundPlayer';
import { importedClips, lowerNames, sfxDerived, shownClips, type Progress } from './sounds';
import { SoundsList } from './SoundsList';
import { SoundsPack } from './SoundsPack';

// The audio formats the sound library takes, as the native side reads them from the same file.
const AUDIO_EXTENSIONS = media.soundEffects;

// The library's state as the native side reports it, the download's progress, the message of
// the last failure, and the actions that change the library. Each action reloads the status
// after it; a failure's message stays through that reload. Adding or removing one's own sounds
// shows at once from the command's answer, and the reload (which asks the vendor for its list
// again) brings the rest behind it.
function useSoundLibrary() {
  const [status, setStatus] = useState<SfxStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  // The ids of sounds shown from an import's answer, until a reload lists them as they are.
  const [adding, setAdding] = useState<ReadonlySet<string>>(NONE);
  // Only the latest reload's answer is shown: an older one may predate a change shown since.
  const reloads = useRef(0);
  const batches = useRef(0);

  // Reload; `keepError` keeps the message the action before it has just set. It only sets
  // state, so one function serves the section's whole life.
  const reload = useCallback(async (keepError: boolean) => {
    const ticket = ++reloads.current;
    try {
      const s = await sfxStatus();
      if (ticket !== reloads.current) return;
      setStatus(s);
      setAdding(NONE);
      if (!keepError) setError(null);
    } catch (e) {
      if (ticket !== reloads.current) return;
      // The action's own message stays: it says what became of what the user just did.
      setError((current) => (keepError && current !== null ? current : errorMessage(e)));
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
      // The import lists the files it took after the user's other sounds; when it took every
      // audio file offered, they are known and show now.
      const shown = importedClips(paths, AUDIO_EXTENSIONS, ++batches.current);
      if (added > 0 && shown.length === added) {
        setStatus((s) => (s ? { ...s, clips: [...s.clips, ...shown] } : s));
        setAdding((ids) => new Set([...ids, ...shown.map((c) => c.id)]));
      }
      onAdded();
    } catch (e) {
      setError(errorMessage(e));
    }
    await reload(true);
  };

  // Runs `change`, shows `changed` when it succeeded, then reloads; a failure's message stays.
  const changeThenReload = async (change: () => Promise<unknown>, changed?: (s: SfxStatus) => SfxStatus) => {
    let failed = false;
    try {
      await change();
      if (changed) setStatus((s) => (s ? changed(s) : s));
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
    adding,
    reload,
    download,
    addSounds,
    removeCustom: (clip: SfxClipStatus) =>
      changeThenReload(
        () => sfxRemoveCustom(clip.id),
        (s) => ({ ...s, clips: s.clips.filter((c) => !(c.custom && c.id === clip.id)) }),
      ),
    deletePack: () => changeThenReload(sfxRemove),
  };
}

const NONE: ReadonlySet<string> = new Set();

export function SoundsSection() {
  const library = useSoundLibrary();
  const player = useClipPlayer(library.setError);
  const [search, setSearch] = useState('');
  const [category, setCategory] = useState('All');
  const { status, error, progress, reload } = library;

  useEffect(() => {
    void reload(false);
  }, [reload]);

  // Counted once per list, not at every progress event of a download.
  const counted = useMemo(() => sfxDerived(status, null), [status]);
  const d = { ...counted, percent: sfxDerived(null, progress).percent };
  const clips = status?.clips;
  // Made with the first search, not before: the list shows without it.
  const searching = search.trim() !== '';
  const lowered = useMemo(() => (clips && searching ? lowerNames(clips) : undefined), [clips, searching]);
  const shown = useMemo(() => (clips ? shownClips(clips, category, search, lowered) : []), [clips, category, search, lowered]);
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
      {status?.customError && <p class="update-failed sfx-custom-error">{translateBackendText(status.customError)}</p>}
      {status && (
        <SoundsList
          shown={shown}
          adding={library.adding}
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
