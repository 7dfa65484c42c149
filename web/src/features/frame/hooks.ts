// Redraws a component whenever the application state or the language changes.
import { useEffect, useState } from 'preact/hooks';
import { subscribeLanguage } from '../../i18n/translate';
import type { Store } from './store';
import type { AppState } from './state';

export function useAppState(store: Store): AppState {
  const [, setCount] = useState(0);
  useEffect(() => store.subscribe(() => setCount((n) => n + 1)), [store]);
  return store.get();
}

export function useLanguage(): void {
  const [, setCount] = useState(0);
  useEffect(() => subscribeLanguage(() => setCount((n) => n + 1)), []);
}
