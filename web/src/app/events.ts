// The native events the page listens to for its whole life. Each handler acts on the state as
// it is when the event arrives.
import { listen } from '../bridge/shim';
import type { AccountChanged } from '../bridge/records';
import type { Store } from '../store/store';

export function listenToNativeEvents(store: Store): () => void {
  const handlers: [string, (payload: unknown) => void][] = [
    ['menu-new-video', () => void store.create()],
    ['menu-render', () => void store.render()],
    ['menu-show-in-folder', () => void store.revealOpenProject()],
    ['menu-settings', () => store.openSettings(null)],
    ['account-changed', (payload) => store.accountChanged(payload as AccountChanged | null)],
  ];
  const stops = handlers.map(([event, handler]) => listen(event, handler));
  return () => {
    for (const stop of stops)
      void stop.then(
        (unlisten) => unlisten(),
        () => {},
      );
  };
}
