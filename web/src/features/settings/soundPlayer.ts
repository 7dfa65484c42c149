// Playing one sound effect at a time: a downloaded clip from its file, any other from its
// address. Starting a clip stops the one before it; a clip that cannot play says so through
// `onError`. Leaving the section stops the sound.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { SfxClipStatus } from '../../bridge/records';
import { mediaFileUrl } from '../../bridge/shim';
import { translate } from '../../i18n/translate';

export interface ClipPlayer {
  // The id of the clip playing, or null.
  playing: string | null;
  toggle(clip: SfxClipStatus): void;
  stop(): void;
  // Stops the sound when it is this clip's.
  stopClip(id: string): void;
}

export function useClipPlayer(onError: (message: string) => void): ClipPlayer {
  const [playing, setPlaying] = useState<string | null>(null);
  const player = useRef<HTMLAudioElement | null>(null);
  const playingRef = useRef<string | null>(null);
  playingRef.current = playing;

  useEffect(
    () => () => {
      player.current?.pause();
      player.current = null;
    },
    [],
  );

  const stop = () => {
    player.current?.pause();
    player.current = null;
    setPlaying(null);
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
      onError(translate(clip.downloaded ? 'sfxPlayFailed' : 'sfxLoadFailed', { name: clip.name }));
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
    // A clip that cannot load rejects its play, often before the error event: either says so,
    // once. A play stopped by the user is no longer the player's, and rejects without a word.
    audio.play().catch(failed);
  };

  return {
    playing,
    toggle,
    stop,
    stopClip(id) {
      if (playingRef.current === id) stop();
    },
  };
}
