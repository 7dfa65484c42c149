// The records and events the native side sends the page, with the fields the page reads.

export type AgentId = 'claude' | 'codex';
export type RenderQuality = 'draft' | 'looks' | 'delivery';

export interface Settings {
  agent: AgentId;
  claudeModel: string;
  codexModel: string;
  renderQuality: RenderQuality;
}

export interface ProjectMeta {
  id: string;
  title: string;
  createdAt: number;
  updatedAt: number;
  agent: AgentId;
  sessionId: string | null;
  lastRender: string | null;
}

export interface ChatEntry {
  id: string;
  kind: 'user' | 'assistant' | 'notice';
  text: string;
  activity: string[];
  attachments?: string[];
  at: number;
}

// Relative "/"-separated path -> the file's text.
export type ProjectFiles = Record<string, string>;

export interface LoadedProject {
  meta: ProjectMeta;
  // The newest part of the chat history: a long one comes in pieces (ChatPiece).
  chat: ChatEntry[];
  files: ProjectFiles;
  dir: string;
  // How many older entries of the history come before `chat`; absent when it is whole.
  chatStart?: number;
}

// A piece of a chat history: its entries, the first of which is entry `start` of the history.
export interface ChatPiece {
  start: number;
  chat: ChatEntry[];
}

export interface TemplateSummary {
  id: string;
  title: string;
  description: string;
  duration: number;
}

export interface CodexModel {
  slug: string;
  displayName: string;
}

export type AgentEvent =
  | { type: 'session'; id: string }
  | { type: 'text'; text: string }
  | { type: 'activity'; label: string }
  | { type: 'filesChanged' }
  | { type: 'error'; message: string }
  // The agent has ended; its reply waits for another window to let go of the projects to be saved.
  | { type: 'saving' }
  | { type: 'done'; error: string | null; cancelled: boolean };

export type RenderEvent =
  | { type: 'progress'; stage: string; label: string; percent: number }
  // scriptError: what the composition's script threw while the video was drawn (one error a line).
  | { type: 'done'; path: string; scriptError?: string }
  | { type: 'failed'; message: string }
  // The video is finished; its record waits for another window to let go of the projects.
  | { type: 'saving' }
  | { type: 'cancelled' };

// What a page that starts learns of the agent turns and renders already under way (a page that
// loaded again while they ran), then their later events and their ends; a job that ended while
// no page was there comes as its last event and its end.
export type JobKind = 'agent' | 'render';
export type JobEvent =
  // saving: the job has ended and waits to save its end.
  | { type: 'running'; kind: 'agent'; projectId: string; text: string; activity: string[]; saving?: boolean }
  | { type: 'running'; kind: 'render'; projectId: string; progress: Extract<RenderEvent, { type: 'progress' }> | null; saving?: boolean }
  | { type: 'event'; kind: 'agent'; projectId: string; event: AgentEvent }
  | { type: 'event'; kind: 'render'; projectId: string; event: RenderEvent }
  | { type: 'ended'; kind: JobKind; projectId: string; error: string | null };

export type InstallEvent =
  { type: 'step'; label: string } | { type: 'line'; text: string } | { type: 'done' } | { type: 'failed'; message: string };

export interface DepsStatus {
  node: string | null;
  nodeOk: boolean;
  npm?: string | null;
  ffmpeg: string | null;
  engine: string | null;
  engineExpected: string;
  chrome: boolean;
  claude: string | null;
  codex: string | null;
  ready: boolean;
  // The programs that did not answer within their time limit in this check, each counted as
  // missing: 'node', 'npm', 'ffmpeg', 'claude', 'codex' and 'browser' (the engine's browser
  // check). Absent from a status built without it.
  unanswered?: string[];
}

export type SfxEvent =
  | { type: 'progress'; doneFiles: number; totalFiles: number; doneBytes: number; totalBytes: number }
  | { type: 'done' }
  | { type: 'cancelled' }
  | { type: 'failed'; message: string };

export interface SfxClipStatus {
  id: string;
  name: string;
  file: string;
  category: string;
  seconds: number;
  bytes: number;
  downloaded: boolean;
  custom: boolean;
  path: string;
}

export interface SfxStatus {
  clips: SfxClipStatus[];
  folder: string;
  baseUrl: string;
  totalBytes: number;
  downloadedBytes: number;
  // Only when the list of the user's own sounds cannot be read: the native sentence that says
  // so, in place of their sounds (the clips then hold the pack's alone).
  customError?: string;
}

export interface AccountStatus {
  connected: boolean;
  email: string | null;
  keyHint: string | null;
}

export interface AccountUsage {
  plan: string;
  planName: string;
  periodEnd: string | null;
  voiceUsd: number;
  voicePlanUsd: number;
}

// The payload of the event "account-changed".
export interface AccountChanged {
  error: string | null;
  status: AccountStatus;
}

export interface UpdateInfo {
  current: string;
  latest: string;
  available: boolean;
  url: string;
}
