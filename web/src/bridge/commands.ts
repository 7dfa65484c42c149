// One typed wrapper per bridge command the page calls, each sending exactly its argument object.
// An absent optional value is sent as null. Commands with progress take the event handler and
// make a fresh channel for the call; they answer only when the job has ended.
import { call, channel } from './shim';
import type {
  AccountStatus,
  AccountUsage,
  AgentEvent,
  ChatPiece,
  CodexModel,
  DepsStatus,
  InstallEvent,
  JobEvent,
  LoadedProject,
  ProjectFiles,
  ProjectMeta,
  RenderEvent,
  Settings,
  SfxEvent,
  SfxStatus,
  TemplateSummary,
  UpdateInfo,
} from './records';

// Settings
export const settingsGet = () => call<Settings>('settings_get', {});
export const settingsSet = (settings: Settings) => call<Settings>('settings_set', { settings });

// Projects and templates
export const projectsList = () => call<ProjectMeta[]>('projects_list', {});
export const projectCreate = () => call<ProjectMeta>('project_create', {});
export const projectLoad = (id: string) => call<LoadedProject>('project_load', { id });
// The piece of the project's chat history that ends before entry `before`.
export const projectChat = (id: string, before: number) => call<ChatPiece>('project_chat', { id, before });
export const projectFiles = (id: string) => call<ProjectFiles>('project_files', { id });
export const projectDelete = (id: string) => call<null>('project_delete', { id });
export const projectReveal = (id: string) => call<null>('project_reveal', { id });
export const templatesList = () => call<TemplateSummary[]>('templates_list', {});
export const projectFromTemplate = (templateId: string) => call<ProjectMeta>('project_from_template', { templateId });
// The address under which the project's files reach its own preview.
export const previewAssetsBase = (id: string) => call<string>('preview_assets_base', { id });

// Agent turns
export const agentSend = (projectId: string, prompt: string, attachments: string[], onEvent: (e: AgentEvent) => void) =>
  call<null>('agent_send', { projectId, prompt, attachments, onEvent: channel(onEvent) });
export const agentCancel = (projectId: string) => call<boolean>('agent_cancel', { projectId });
export const agentCodexModels = () => call<CodexModel[]>('agent_codex_models', {});

// Renders
export const renderStart = (projectId: string, onEvent: (e: RenderEvent) => void) =>
  call<null>('render_start', { projectId, onEvent: channel(onEvent) });
export const renderCancel = (projectId: string) => call<boolean>('render_cancel', { projectId });
export const renderSaveAs = (projectId: string, destination: string) => call<null>('render_save_as', { projectId, destination });
export const renderReveal = (projectId: string) => call<null>('render_reveal', { projectId });

// The turns and renders already under way when the page starts, then their later events.
export const jobsAttach = (onEvent: (e: JobEvent) => void) => call<null>('jobs_attach', { onEvent: channel(onEvent) });

// Tools and the video engine
export const depsStatus = () => call<DepsStatus>('deps_status', {});
export const depsInstallEngine = (onEvent: (e: InstallEvent) => void) => call<null>('deps_install_engine', { onEvent: channel(onEvent) });

// Problem reports: the web view's language tag and time zone are filled in here.
export function reportSend(error: string, context: string, agent: string | null) {
  let timezone: string | null = null;
  try {
    timezone = Intl.DateTimeFormat().resolvedOptions().timeZone ?? null;
  } catch {
    timezone = null;
  }
  return call<null>('report_send', { error, context, agent, locale: navigator.language ?? null, timezone });
}

// Updates
export const updateCheck = () => call<UpdateInfo>('update_check', {});
export const updateOpen = (url: string | null) => call<null>('update_open', { url });

// The vendor account
export const accountStatus = () => call<AccountStatus>('account_status', {});
export const accountOpenConnect = () => call<null>('account_open_connect', {});
export const accountOpenPlans = () => call<null>('account_open_plans', {});
export const accountConnect = (key: string) => call<AccountStatus>('account_connect', { key });
export const accountUsage = () => call<AccountUsage>('account_usage', {});
export const accountDisconnect = () => call<AccountStatus>('account_disconnect', {});

// Sound effects
export const sfxStatus = () => call<SfxStatus>('sfx_status', {});
export const sfxDownload = (onEvent: (e: SfxEvent) => void) => call<null>('sfx_download', { onEvent: channel(onEvent) });
export const sfxCancel = () => call<null>('sfx_cancel', {});
export const sfxRemove = () => call<null>('sfx_remove', {});
export const sfxReveal = () => call<null>('sfx_reveal', {});
export const sfxAddCustom = (paths: string[]) => call<number>('sfx_add_custom', { paths });
export const sfxRemoveCustom = (id: string) => call<null>('sfx_remove_custom', { id });
