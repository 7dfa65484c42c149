// Redraws a component whenever the application state or the language changes. State changes are
// drawn at most once per frame: an agent turn can send thousands of events in a second, and
// drawing each would keep the window from catching up.
import { useEffect, useState } from 'preact/hooks';
import { subscribeLanguage } from '../i18n/translate';
import type { Store } from './store/store';
import type { AppState } from './state';

export function useAppState(store: Store): AppState {
  const [, setCount] = useState(0);
  useEffect(() => {
    let frame = 0;
    const stop = store.subscribe(() => {
      if (frame === 0)
        frame = requestAnimationFrame(() => {
          frame = 0;
          setCount((n) => n + 1);
        });
    });
    return () => {
      stop();
      cancelAnimationFrame(frame);
    };
  }, [store]);
  return store.get();
}

export function useLanguage(): void {
  const [, setCount] = useState(0);
  useEffect(() => subscribeLanguage(() => setCount((n) => n + 1)), []);
}
