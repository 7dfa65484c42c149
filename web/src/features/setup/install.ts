// The engine install as the setup screen shows it: the current step, the newest output lines and
// the failure. It lives beside the application rather than inside the screen, because the
// native install goes on when the user leaves the screen: its events keep landing here, never on
// a screen that is gone, and coming back shows the install still running. An install that has
// ended is forgotten when the screen is left.
import { errorMessage } from '../../bridge/shim';
import type { InstallEvent } from '../../bridge/records';
import { translate } from '../../i18n/translate';
import { appendLogLine } from './rows';

export interface InstallView {
  // The step shown while an install runs; null when none runs.
  step: string | null;
  log: readonly string[];
  failure: string | null;
}

export interface EngineInstall {
  get(): InstallView;
  subscribe(listener: () => void): () => void;
  start(): Promise<void>;
  // The setup screen is no longer on view.
  leave(): void;
}

const IDLE: InstallView = { step: null, log: [], failure: null };

export function createEngineInstall(
  install: (onEvent: (e: InstallEvent) => void) => Promise<unknown>,
  refreshToolStatus: () => Promise<void>,
): EngineInstall {
  let view: InstallView = IDLE;
  const listeners = new Set<() => void>();
  const set = (patch: Partial<InstallView>) => {
    view = { ...view, ...patch };
    for (const listener of [...listeners]) listener();
  };

  return {
    get: () => view,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    async start() {
      if (view.step !== null) return;
      set({ failure: null, log: [], step: translate('setupStarting') });
      const onEvent = (event: InstallEvent) => {
        if (event.type === 'step') set({ step: event.label });
        else if (event.type === 'line') set({ log: appendLogLine(view.log, event.text) });
        else if (event.type === 'failed') set({ failure: event.message });
      };
      try {
        await install(onEvent);
      } catch (e) {
        set({ failure: errorMessage(e) });
      }
      set({ step: null });
      await refreshToolStatus();
    },
    leave() {
      if (view.step === null && view !== IDLE) set(IDLE);
    },
  };
}
