// The application's state holder and the procedures of the frame: the start, the project
// procedures, the render procedure, the menu and account events, and saving settings. Every
// procedure reads the state as it is when its answer arrives, so a late answer for a project
// that is no longer open only touches that project's entries.
import type * as Commands from '../../bridge/commands';
import { errorMessage } from '../../bridge/shim';
import { translate, translateBackendText } from '../../i18n/translate';
import type { AccountChanged, ChatEntry, LoadedProject, ProjectFiles, RenderEvent, Settings } from '../../bridge/records';
import { initialState, openId, withKey, type AppState, type LiveTurn, type RenderState, type SettingsSection } from '../state';

export type Api = Pick<
  typeof Commands,
  | 'depsStatus'
  | 'projectsList'
  | 'settingsGet'
  | 'settingsSet'
  | 'projectLoad'
  | 'projectCreate'
  | 'projectFromTemplate'
  | 'projectDelete'
  | 'projectReveal'
  | 'projectFiles'
  | 'agentCancel'
  | 'renderStart'
  | 'renderCancel'
>;

// The confirmation dialog: true when the user said yes.
export type Confirm = (title: string, body: string, okLabel?: string) => Promise<boolean>;

export interface Store {
  get(): AppState;
  subscribe(listener: () => void): () => void;

  start(): Promise<void>;
  load(id: string): Promise<void>;
  create(): Promise<string | null>;
  fromTemplate(templateId: string): Promise<void>;
  remove(project: { id: string; title: string }): Promise<void>;
  refreshToolStatus(): Promise<void>;
  render(): Promise<void>;
  revealOpenProject(): Promise<void>;
  saveSettings(edited: Settings): Promise<boolean>;

  selectProject(id: string): Promise<void>;
  newVideoFromSidebar(): Promise<string | null>;
  openTemplates(): void;
  closeTemplates(): void;
  openSetup(): void;
  closeSetup(): void;
  openSettings(section?: SettingsSection | null): void;
  closeSettings(): void;
  accountChanged(payload: AccountChanged | null): void;

  showToast(reason: unknown): void;
  clearToast(): void;

  // For the chat: a project's live turn, its files refreshed when it is still open, and its
  // reload after a turn when it is still open.
  setLiveTurn(projectId: string, turn: LiveTurn | undefined): void;
  refreshFiles(projectId: string): Promise<void>;
  reloadIfOpen(projectId: string): Promise<void>;
  // An entry added in memory to the chat of the project, when it is the open one.
  appendToOpenChat(projectId: string, entry: ChatEntry): void;
  // The project list asked for again.
  reloadProjects(): Promise<void>;
  // Stops the project's agent turn; the turn itself reports how it ended.
  stopAgent(projectId: string): Promise<void>;
  setRenderState(projectId: string, state: RenderState | undefined): void;
}

export function createStore(api: Api, confirm: Confirm): Store {
  let state: AppState = initialState;
  const listeners = new Set<() => void>();
  // Only the newest Load may set the open project: an older answer arriving later is dropped.
  let loadSequence = 0;

  const get = () => state;
  function set(change: Partial<AppState> | ((s: AppState) => Partial<AppState>)) {
    const patch = typeof change === 'function' ? change(state) : change;
    state = { ...state, ...patch };
    for (const listener of [...listeners]) listener();
  }
  const showToast = (reason: unknown) => set({ toast: errorMessage(reason) });

  async function load(id: string) {
    const mine = ++loadSequence;
    try {
      const project = await api.projectLoad(id);
      if (mine === loadSequence) set({ openProject: project });
    } catch (e) {
      showToast(e);
    }
  }

  async function start() {
    if (state.started || state.starting) return;
    set({ starting: true, toast: null });
    let firstFailure: string | null = null;
    const fail = (e: unknown) => {
      firstFailure ??= errorMessage(e);
      return undefined;
    };
    // The three calls go out at once; the tool status and the list are taken as each arrives.
    const [, projects, settings] = await Promise.all([
      api.depsStatus().then((toolStatus) => set({ toolStatus }), fail),
      api.projectsList().then((projects) => (set({ projects }), projects), fail),
      api.settingsGet().catch(fail),
    ]);
    if (firstFailure !== null || !projects || !settings) {
      set({ starting: false, toast: firstFailure });
      return;
    }
    set((s) => ({
      starting: false,
      settings,
      started: true,
      setupOpen: s.toolStatus ? !s.toolStatus.ready : s.setupOpen,
    }));
    if (projects.length > 0) await load(projects[0].id);
  }

  async function create(): Promise<string | null> {
    let id: string;
    try {
      id = (await api.projectCreate()).id;
      set({ projects: await api.projectsList() });
    } catch (e) {
      showToast(e);
      return null;
    }
    await load(id);
    return id;
  }

  async function fromTemplate(templateId: string) {
    let id: string;
    try {
      id = (await api.projectFromTemplate(templateId)).id;
      set({ projects: await api.projectsList() });
    } catch (e) {
      showToast(e);
      return;
    }
    await load(id);
    set({ templatesOpen: false });
  }

  async function remove(project: { id: string; title: string }) {
    const body = translate('deleteVideoBody', { title: translateBackendText(project.title) });
    if (!(await confirm(translate('deleteVideoTitle'), body))) return;
    await api.agentCancel(project.id);
    await api.renderCancel(project.id);
    try {
      await api.projectDelete(project.id);
    } catch (e) {
      showToast(e);
    }
    const projects = await api.projectsList();
    set({ projects });
    if (openId(state) === project.id) {
      loadSequence++;
      set({ openProject: null });
      if (projects.length > 0) await load(projects[0].id);
    }
  }

  async function refreshToolStatus() {
    set({ toolStatus: await api.depsStatus() });
  }

  const setRenderState = (projectId: string, value: RenderState | undefined) =>
    set((s) => ({ renderStates: withKey(s.renderStates, projectId, value) }));

  async function reloadIfOpen(projectId: string) {
    if (openId(state) !== projectId) return;
    const mine = ++loadSequence;
    try {
      const project = await api.projectLoad(projectId);
      if (mine === loadSequence && openId(state) === projectId) set({ openProject: project });
    } catch (e) {
      showToast(e);
    }
  }

  async function render() {
    const target = openId(state);
    if (target === null) return;
    setRenderState(target, { status: 'rendering', label: 'Getting ready', percent: 0 });
    const onEvent = (event: RenderEvent) => {
      if (event.type === 'progress') setRenderState(target, { status: 'rendering', label: event.label, percent: event.percent });
      else if (event.type === 'done' || event.type === 'cancelled') setRenderState(target, { status: 'idle' });
      else if (event.type === 'failed') setRenderState(target, { status: 'failed', message: event.message });
    };
    try {
      await api.renderStart(target, onEvent);
    } catch (e) {
      setRenderState(target, { status: 'failed', message: errorMessage(e) });
      return;
    }
    await reloadIfOpen(target);
  }

  async function refreshFiles(projectId: string) {
    let files: ProjectFiles;
    try {
      files = await api.projectFiles(projectId);
    } catch (e) {
      showToast(e);
      return;
    }
    set((s) => {
      const open = s.openProject;
      if (!open || open.meta.id !== projectId) return {};
      const refreshed: LoadedProject = { ...open, files };
      return { openProject: refreshed };
    });
  }

  return {
    get,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    start,
    load,
    create,
    fromTemplate,
    remove,
    refreshToolStatus,
    render,
    async revealOpenProject() {
      const id = openId(state);
      if (id === null) return;
      try {
        await api.projectReveal(id);
      } catch (e) {
        showToast(e);
      }
    },
    async saveSettings(edited) {
      try {
        const settings = await api.settingsSet(edited);
        set({ settings, settingsOpen: false, settingsSection: null });
        return true;
      } catch (e) {
        showToast(e);
        return false;
      }
    },
    async selectProject(id) {
      set({ templatesOpen: false });
      await load(id);
    },
    async newVideoFromSidebar() {
      set({ templatesOpen: false });
      return create();
    },
    openTemplates: () => set({ setupOpen: false, templatesOpen: true }),
    closeTemplates: () => set({ templatesOpen: false }),
    openSetup() {
      set({ templatesOpen: false, setupOpen: true });
      void refreshToolStatus();
    },
    closeSetup: () => set({ setupOpen: false }),
    openSettings: (section = null) => set({ settingsOpen: true, settingsSection: section }),
    closeSettings: () => set({ settingsOpen: false, settingsSection: null }),
    accountChanged(payload) {
      set((s) => ({
        accountChange: { version: s.accountChange.version + 1, notice: payload?.error ?? null },
        settingsSection: 'account',
        settingsOpen: true,
      }));
    },
    showToast,
    clearToast: () => set({ toast: null }),
    setLiveTurn: (projectId, turn) => set((s) => ({ liveTurns: withKey(s.liveTurns, projectId, turn) })),
    refreshFiles,
    reloadIfOpen,
    appendToOpenChat(projectId, entry) {
      set((s) => {
        const open = s.openProject;
        if (!open || open.meta.id !== projectId) return {};
        return { openProject: { ...open, chat: [...open.chat, entry] } };
      });
    },
    async reloadProjects() {
      set({ projects: await api.projectsList() });
    },
    async stopAgent(projectId) {
      try {
        await api.agentCancel(projectId);
      } catch {
        // The turn's own end shows what happened.
      }
    },
    setRenderState,
  };
}
