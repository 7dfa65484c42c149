// Redraws a component when the part of the application state it shows changes, or when the
// language changes. State changes are drawn at most once per frame: an agent turn can send
// thousands of events in a second, and drawing each would keep the window from catching up.
import { useEffect, useRef, useState } from 'preact/hooks';
import { subscribeLanguage } from '../i18n/translate';
import type { Store } from './store';
import { liveTurnOf, sameBesideLiveText, type AppState, type LiveTurn } from './state';

// The value `select` reads from the state, redrawn at most once per frame and only when
// `same` tells it apart from the value last drawn.
function useSelected<T>(store: Store, select: (s: AppState) => T, same: (drawn: T, now: T) => boolean): T {
  const [, setCount] = useState(0);
  const value = select(store.get());
  const drawn = useRef({ value, select, same });
  drawn.current = { value, select, same };
  useEffect(() => {
    let frame = 0;
    const check = () => {
      frame = 0;
      const { value, select, same } = drawn.current;
      if (!same(value, select(store.get()))) setCount((n) => n + 1);
    };
    const stop = store.subscribe(() => {
      if (frame === 0) frame = requestAnimationFrame(check);
    });
    // A change between the drawing and the subscription.
    check();
    return () => {
      stop();
      cancelAnimationFrame(frame);
    };
  }, [store]);
  return value;
}

const whole = (s: AppState) => s;

// The whole state, for the frame. The running turns' text and activity are left to the chat
// (`useLiveTurn`): a change to them alone does not redraw the frame.
export function useAppState(store: Store): AppState {
  return useSelected(store, whole, sameBesideLiveText);
}

// The live turn of a project, redrawn as its text and activity grow.
export function useLiveTurn(store: Store, projectId: string | null): LiveTurn | null {
  const select = (s: AppState) => liveTurnOf(s, projectId);
  return useSelected(store, select, Object.is);
}

export function useLanguage(): void {
  const [, setCount] = useState(0);
  useEffect(() => subscribeLanguage(() => setCount((n) => n + 1)), []);
}
