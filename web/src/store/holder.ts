// The state holder: the current state, its listeners, and the toast every procedure shows its
// failures in. A change replaces the state with a patched copy and tells every listener.
import { errorMessage } from '../bridge/shim';
import { initialState, type AppState } from './state';

export type Change = Partial<AppState> | ((s: AppState) => Partial<AppState>);

export interface Holder {
  get(): AppState;
  set(change: Change): void;
  subscribe(listener: () => void): () => void;
  showToast(reason: unknown): void;
}

export function createHolder(): Holder {
  let state: AppState = initialState;
  const listeners = new Set<() => void>();
  function set(change: Change) {
    const patch = typeof change === 'function' ? change(state) : change;
    state = { ...state, ...patch };
    for (const listener of [...listeners]) listener();
  }
  return {
    get: () => state,
    set,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    showToast: (reason) => set({ toast: errorMessage(reason) }),
  };
}
