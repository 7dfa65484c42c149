// The application state that the screens share, and the values derived from it on every redraw.
import type { DepsStatus, LoadedProject, ProjectMeta, Settings } from '../bridge/records';

// A running agent turn of one project: the answer so far and the activity labels.
export interface LiveTurn {
  text: string;
  activity: readonly string[];
  // The agent has ended and its reply waits for another window to let go of the projects.
  saving?: boolean;
  // The send procedure that runs the turn (none for a turn followed after the page loaded again).
  owner?: number;
}

// The live text after one more text event.
export function joinText(current: string, next: string): string {
  return current === '' ? next : `${current}\n\n${next}`;
}

export type RenderState =
  // idle after a render whose composition's script threw while the video was drawn: what it threw.
  | { status: 'idle'; scriptError?: string }
  | { status: 'rendering'; label: string; percent: number }
  // The video is finished; its record waits for another window to let go of the projects.
  | { status: 'saving' }
  | { status: 'failed'; message: string };

export type SettingsSection = 'account';

export interface AppState {
  started: boolean;
  // The three first calls of the start are under way (the start surface shows no message then).
  starting: boolean;
  toolStatus: DepsStatus | null;
  projects: readonly ProjectMeta[];
  openProject: LoadedProject | null;
  settings: Settings | null;
  setupOpen: boolean;
  templatesOpen: boolean;
  settingsOpen: boolean;
  settingsSection: SettingsSection | null;
  accountChange: { version: number; notice: string | null };
  liveTurns: ReadonlyMap<string, LiveTurn>;
  renderStates: ReadonlyMap<string, RenderState>;
  toast: string | null;
}

export const initialState: AppState = {
  started: false,
  starting: false,
  toolStatus: null,
  projects: [],
  openProject: null,
  settings: null,
  setupOpen: false,
  templatesOpen: false,
  settingsOpen: false,
  settingsSection: null,
  accountChange: { version: 0, notice: null },
  liveTurns: new Map(),
  renderStates: new Map(),
  toast: null,
};

const IDLE: RenderState = { status: 'idle' };

// A copy of the map with one key set (or removed when the value is undefined), so that updates
// for different projects never overwrite each other.
export function withKey<V>(map: ReadonlyMap<string, V>, key: string, value: V | undefined): ReadonlyMap<string, V> {
  const copy = new Map(map);
  if (value === undefined) copy.delete(key);
  else copy.set(key, value);
  return copy;
}

export const openId = (s: AppState): string | null => s.openProject?.meta.id ?? null;

export function currentAgent(s: AppState): string {
  return s.openProject?.meta.agent ?? s.settings?.agent ?? 'claude';
}

export function agentInstalled(s: AppState): boolean {
  if (!s.toolStatus) return true;
  return currentAgent(s) === 'codex' ? s.toolStatus.codex !== null : s.toolStatus.claude !== null;
}

export function liveTurnOf(s: AppState, projectId: string | null): LiveTurn | null {
  return projectId === null ? null : (s.liveTurns.get(projectId) ?? null);
}

export const openLiveTurn = (s: AppState): LiveTurn | null => liveTurnOf(s, openId(s));

// Whether two states differ at most in the text and activity of running turns: the same
// projects have a live turn and everything else is the same. The chat draws those on its own.
export function sameBesideLiveText(a: AppState, b: AppState): boolean {
  if (a === b) return true;
  for (const key of Object.keys(a) as (keyof AppState)[]) if (key !== 'liveTurns' && a[key] !== b[key]) return false;
  if (a.liveTurns.size !== b.liveTurns.size) return false;
  for (const id of a.liveTurns.keys()) if (!b.liveTurns.has(id)) return false;
  return true;
}

export function openRenderState(s: AppState): RenderState {
  const id = openId(s);
  return (id === null ? undefined : s.renderStates.get(id)) ?? IDLE;
}

export function busyIds(s: AppState): ReadonlySet<string> {
  const busy = new Set(s.liveTurns.keys());
  for (const [id, state] of s.renderStates) if (state.status === 'rendering' || state.status === 'saving') busy.add(id);
  return busy;
}

const hasIndex = (s: AppState) => !!s.openProject && Object.hasOwn(s.openProject.files, 'index.html');

// The render bar shows for an open project whose files hold index.html or whose render is not idle.
export function renderBarShown(s: AppState): boolean {
  return !!s.openProject && (hasIndex(s) || openRenderState(s).status !== 'idle');
}

// Rendering is allowed with index.html, no live turn, and an engine that is not reported missing.
export function canRender(s: AppState): boolean {
  return hasIndex(s) && openLiveTurn(s) === null && (s.toolStatus === null || s.toolStatus.engine !== null);
}
