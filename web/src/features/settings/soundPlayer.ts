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

// The web view gives every media element a media session of its own, with a connection to the
// session bus that lasts as long as the element: one element serves every clip, and is emptied
// when a clip stops, which lets its player and decoder go.
function empty(audio: HTMLAudioElement): void {
  audio.pause();
  audio.removeAttribute('src');
  audio.load();
}

export function useClipPlayer(onError: (message: string) => void): ClipPlayer {
  const [playing, setPlaying] = useState<string | null>(null);
  const player = useRef<HTMLAudioElement | null>(null);
  // The number of the play under way; a play's events count only while it is the current one.
  const current = useRef(0);
  const playingRef = useRef<string | null>(null);
  playingRef.current = playing;

  useEffect(
    () => () => {
      current.current++;
      if (player.current) empty(player.current);
      player.current = null;
    },
    [],
  );

  const stop = () => {
    current.current++;
    if (player.current) empty(player.current);
    setPlaying(null);
  };

  const toggle = (clip: SfxClipStatus) => {
    if (playingRef.current === clip.id) {
      stop();
      return;
    }
    stop();
    const audio = (player.current ??= new Audio());
    const play = ++current.current;
    const ended = () => {
      if (current.current !== play) return false;
      current.current++;
      setPlaying(null);
      return true;
    };
    const failed = () => {
      if (ended()) onError(translate(clip.downloaded ? 'sfxPlayFailed' : 'sfxLoadFailed', { name: clip.name }));
    };
    audio.onended = () => void ended();
    audio.onerror = failed;
    audio.src = clip.downloaded ? mediaFileUrl(clip.path) : clip.path;
    setPlaying(clip.id);
    // A clip that cannot load rejects its play, often before the error event: either says so,
    // once. A play stopped by the user is no longer the current one, and rejects without a word.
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
