// The application: until the start has answered, an empty surface that drags the window (with
// the message and a Retry when the start failed); then the frame: sidebar, workspace with its
// title bar, the current screen and the toast, and the dialogs over them.
import { useCallback, useEffect } from 'preact/hooks';
import { translate, translateBackendText } from '../../i18n/translate';
import { Toast } from '../toast/Toast';
import { Sidebar } from '../sidebar/Sidebar';
import { Setup } from '../setup/Setup';
import { Templates } from '../templates/Templates';
import { Studio } from '../studio/Studio';
import { SettingsDialog } from '../settings/SettingsDialog';
import { WhatsNew } from '../whats-new/WhatsNew';
import { listenToNativeEvents } from './events';
import { useAppState, useLanguage } from './hooks';
import { openId } from './state';
import type { Store } from './store';

function StartSurface(props: { message: string | null; onRetry: () => void }) {
  return (
    <div class="app" data-gd-drag-region="true">
      {props.message !== null && (
        <div class="start-failed" role="alert">
          <p>{translateBackendText(props.message)}</p>
          <button type="button" class="pill" onClick={props.onRetry}>
            {translate('accountTryAgain')}
          </button>
        </div>
      )}
    </div>
  );
}

export function App(props: { store: Store }) {
  const { store } = props;
  const state = useAppState(store);
  useLanguage();
  useEffect(() => {
    const stop = listenToNativeEvents(store);
    void store.start();
    return stop;
  }, [store]);
  const closeSettings = useCallback(() => store.closeSettings(), [store]);

  if (!state.started) {
    return <StartSurface message={state.starting ? null : state.toast} onRetry={() => void store.start()} />;
  }

  const title = state.templatesOpen
    ? translate('templates')
    : state.openProject
      ? translateBackendText(state.openProject.meta.title)
      : 'Glimmerdeck';
  return (
    <div class="app">
      <Sidebar />
      <main class="workspace">
        <header class="titlebar" data-gd-drag-region="true">
          <span class="title">{title}</span>
        </header>
        {state.setupOpen ? <Setup /> : state.templatesOpen ? <Templates /> : <Studio openId={openId(state)} />}
        <Toast text={state.toast} onDismiss={() => store.clearToast()} />
      </main>
      {state.settingsOpen && state.settings && (
        <SettingsDialog settings={state.settings} onSave={(edited) => void store.saveSettings(edited)} onClose={closeSettings} />
      )}
      <WhatsNew enabled={state.started && !state.setupOpen} />
    </div>
  );
}
