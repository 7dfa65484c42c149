// The application: until the start has answered, a surface that drags the window and says the
// computer is being checked (the message and a Retry when the start failed); then the frame: sidebar, workspace with its
// title bar and the current screen, the dialogs over them, and the toast over the workspace (a
// sibling of the dialogs, so that it stays usable while one holds the keyboard).
import { useCallback, useEffect, useState } from 'preact/hooks';
import * as commands from '../bridge/commands';
import { translate, translateBackendText } from '../i18n/translate';
import { Toast } from '../features/toast/Toast';
import { Sidebar } from '../features/sidebar/Sidebar';
import { Setup } from '../features/setup/Setup';
import { Templates } from '../features/templates/Templates';
import { Studio } from '../features/studio/Studio';
import { SettingsDialog } from '../features/settings/SettingsDialog';
import { WhatsNew } from '../features/whats-new/WhatsNew';
import { createEngineInstall } from '../features/setup/install';
import { createSend } from '../store/send';
import { listenToNativeEvents } from './events';
import { keepOpenProject, restoreAfterRestart, takeRestart } from './restart';
import { useAppState, useLanguage } from '../store/hooks';
import { agentInstalled, busyIds, currentAgent, openId } from '../store/state';
import type { Store } from '../store/store';

// The commands the screens call beside the store's procedures.
export type ScreenCommands = Pick<typeof commands, 'agentSend' | 'templatesList' | 'depsInstallEngine'>;

function StartSurface(props: { checking: boolean; message: string | null; onRetry: () => void }) {
  return (
    <div class="app" data-gd-drag-region="true">
      {props.checking && (
        <p class="start-checking muted" role="status">
          {translate('setupChecking')}
        </p>
      )}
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

export function App(props: { store: Store; commands?: ScreenCommands }) {
  const { store } = props;
  const screens = props.commands ?? commands;
  const state = useAppState(store);
  const [send] = useState(() => createSend(store, screens.agentSend));
  const [install] = useState(() => createEngineInstall(screens.depsInstallEngine, () => store.refreshToolStatus()));
  useLanguage();
  useEffect(() => {
    const stop = listenToNativeEvents(store);
    // Read before the start opens a project, which is then kept in place of the one that was open.
    const restart = takeRestart();
    const stopKeeping = keepOpenProject(store);
    void store.attachJobs();
    void store.start({ openFirst: restart === null }).then(() => (restart ? restoreAfterRestart(store, restart) : undefined));
    return () => {
      stop();
      stopKeeping();
    };
  }, [store]);
  const closeSettings = useCallback(() => store.closeSettings(), [store]);
  const [whatsNewByHand, setWhatsNewByHand] = useState(false);

  if (!state.started) {
    return <StartSurface checking={state.starting} message={state.starting ? null : state.toast} onRetry={() => void store.start()} />;
  }

  const title = state.templatesOpen
    ? translate('templates')
    : state.openProject
      ? translateBackendText(state.openProject.meta.title)
      : 'Glimmerdeck';
  const open = openId(state);
  const screen = state.setupOpen ? (
    <Setup
      status={state.toolStatus}
      install={install}
      onRefresh={() => void store.refreshToolStatus()}
      onClose={() => store.closeSetup()}
    />
  ) : state.templatesOpen ? (
    <Templates list={screens.templatesList} onUse={(id) => store.fromTemplate(id)} onClose={() => store.closeTemplates()} />
  ) : (
    <Studio
      openId={open}
      store={store}
      state={state}
      chat={{
        dir: state.openProject?.dir ?? null,
        entries: state.openProject?.chat ?? [],
        older: state.openProject?.chatStart ?? 0,
        onOlder: () => {
          const id = openId(store.get());
          if (id !== null) void store.loadOlderChat(id);
        },
        agent: currentAgent(state),
        installed: agentInstalled(state),
        onSend: (prompt, attachments) => send(prompt, attachments),
        onStop: () => {
          const id = openId(store.get());
          if (id !== null) void store.stopAgent(id);
        },
      }}
    />
  );
  return (
    <div class="app">
      <Sidebar
        projects={state.projects}
        openId={open}
        busy={busyIds(state)}
        onSelect={(id) => void store.selectProject(id)}
        onNewVideo={() => void store.newVideoFromSidebar()}
        onTemplates={() => store.openTemplates()}
        onDelete={(project) => void store.remove(project)}
        onSetup={() => store.openSetup()}
        onSettings={() => store.openSettings(null)}
      />
      <main class="workspace">
        <header class="titlebar" data-gd-drag-region="true">
          <span class="title">{title}</span>
        </header>
        {screen}
      </main>
      {state.settingsOpen && state.settings && (
        <SettingsDialog
          settings={state.settings}
          section={state.settingsSection}
          accountChange={state.accountChange}
          onSave={(edited) => void store.saveSettings(edited)}
          onClose={closeSettings}
          onWhatsNew={() => setWhatsNewByHand(true)}
        />
      )}
      <WhatsNew enabled={state.started && !state.setupOpen} manual={whatsNewByHand} onManualClose={() => setWhatsNewByHand(false)} />
      <Toast text={state.toast} onDismiss={() => store.clearToast()} />
    </div>
  );
}
