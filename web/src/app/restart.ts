// The page loaded again after its web process ended. The shell then loads it with the reason in
// its address ("?restarted=crashed", "?restarted=memory", or "?restarted=unresponsive" when the
// page stopped answering and the shell ended it). The page keeps the project it shows in local
// storage as it changes; after such a start it holds that project's preview (its composition may
// be what ended the page: playing it at once would end it again), opens the project again and
// says what happened. Any other start (the application's launch, a reload) leaves what is kept
// alone.
import { translate } from '../i18n/translate';
import { readStored, writeStored } from '../storage/storage';
import { holdPreview, type HoldReason } from '../features/stage/previewHold';
import { openId } from '../store/state';
import type { Store } from '../store/store';

export const OPEN_PROJECT_KEY = 'glimmerdeck-open-project';

export interface Restart {
  reason: HoldReason;
  // The project that was open, as kept; null when none was.
  projectId: string | null;
}

const REASONS: readonly string[] = ['crashed', 'memory', 'unresponsive'];

// The restart this start is, if any, read once: the query leaves the address, so that a later
// reload does not say it again. The project that was open is held before anything opens it.
export function takeRestart(): Restart | null {
  const reason = new URLSearchParams(window.location.search).get('restarted');
  if (window.location.search) window.history.replaceState(window.history.state, '', window.location.pathname + window.location.hash);
  if (reason === null || !REASONS.includes(reason)) return null;
  const projectId = readStored(OPEN_PROJECT_KEY) || null;
  if (projectId !== null) holdPreview(projectId, reason as HoldReason);
  return { reason: reason as HoldReason, projectId };
}

const TOASTS = { crashed: 'pageRestarted', memory: 'pageRestartedMemory', unresponsive: 'pageRestartedUnresponsive' } as const;

// Keeps the open project's id as it changes (a project closed without another opening leaves the
// last one kept: it is opened again only while it is still listed). Returns the unsubscription.
export function keepOpenProject(store: Store): () => void {
  let kept: string | null = null;
  const keep = () => {
    const id = openId(store.get());
    if (id === null || id === kept) return;
    kept = id;
    writeStored(OPEN_PROJECT_KEY, id);
  };
  keep();
  return store.subscribe(keep);
}

// After the start: the project that was open opens again when it is still listed, then the toast
// says what happened. Nothing when the start failed (its failure shows instead).
export async function restoreAfterRestart(store: Store, restart: Restart): Promise<void> {
  const state = store.get();
  if (!state.started) return;
  const id = restart.projectId;
  if (id !== null && openId(state) !== id && state.projects.some((p) => p.id === id)) await store.selectProject(id);
  store.showToast(translate(TOASTS[restart.reason]));
}
