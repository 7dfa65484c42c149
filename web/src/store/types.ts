// What the store is made of and what it offers: the commands it calls, the confirmation it asks
// for, and the procedures the screens call.
import type * as Commands from '../bridge/commands';
import type { AccountChanged, ChatEntry, Settings } from '../bridge/records';
import type { AppState, LiveTurn, RenderState, SettingsSection } from './state';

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
  | 'projectChat'
  | 'agentCancel'
  | 'renderStart'
  | 'renderCancel'
  | 'jobsAttach'
>;

// The confirmation dialog: true when the user said yes.
export type Confirm = (title: string, body: string, okLabel?: string) => Promise<boolean>;

export interface Store {
  get(): AppState;
  subscribe(listener: () => void): () => void;

  // `openFirst` false: no project opens by itself.
  start(options?: { openFirst?: boolean }): Promise<void>;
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
  // The piece of the open project's chat before the entries the page holds, added in front of
  // them when that project is still open; one call at a time.
  loadOlderChat(projectId: string): Promise<void>;
  // An entry added in memory to the chat of the project, when it is the open one.
  appendToOpenChat(projectId: string, entry: ChatEntry): void;
  // The project list asked for again.
  reloadProjects(): Promise<void>;
  // Stops the project's agent turn; the turn itself reports how it ended.
  stopAgent(projectId: string): Promise<void>;
  setRenderState(projectId: string, state: RenderState | undefined): void;
  // Stops the project's render; a finished video still waiting to be recorded is left to it.
  stopRender(projectId: string): Promise<void>;
  // Follows the turns and renders already under way when the page starts.
  attachJobs(): Promise<void>;
}
