// The page loaded again after its web process ended. The shell then loads it with the reason in
// its address ("?restarted=crashed", "?restarted=memory", or "?restarted=unresponsive" when the
// page stopped answering and the shell ended it), and, when a project's composition was running
// in a preview frame, that project ("&preview={id}"): the ending is laid to that composition.
// Such a start holds that project's preview (playing it at once would end the page again),
// opens the project the page kept as open, and says what happened. Without a preview the page's
// own work ended it: the start holds nothing and opens no project, so that the work that was
// under way does not start again, and says what happened. Any other start (the application's
// launch, a reload) leaves what is kept alone.
import { translate } from '../i18n/translate';
import { readStored, writeStored } from '../storage/storage';
import { holdPreview, type HoldReason } from '../features/stage/previewHold';
import { openId } from '../store/state';
import type { Store } from '../store/store';

export const OPEN_PROJECT_KEY = 'glimmerdeck-open-project';

export interface Restart {
  reason: HoldReason;
  // The project whose composition was running, now held; null when none was.
  previewId: string | null;
  // The project that was open, as kept; null when none was, or when no preview was running.
  projectId: string | null;
}

const REASONS: readonly string[] = ['crashed', 'memory', 'unresponsive'];
// The project id rule, as the shell checked it before it named the project.
const PROJECT_ID = /^[0-9A-Fa-f-]{1,64}$/;

// The restart this start is, if any, read once: the query leaves the address, so that a later
// reload does not say it again. The preview that was running is held before anything opens it.
export function takeRestart(): Restart | null {
  const query = new URLSearchParams(window.location.search);
  const reason = query.get('restarted');
  const preview = query.get('preview');
  if (window.location.search) window.history.replaceState(window.history.state, '', window.location.pathname + window.location.hash);
  if (reason === null || !REASONS.includes(reason)) return null;
  const previewId = preview !== null && PROJECT_ID.test(preview) ? preview : null;
  if (previewId === null) return { reason: reason as HoldReason, previewId: null, projectId: null };
  holdPreview(previewId, reason as HoldReason);
  return { reason: reason as HoldReason, previewId, projectId: readStored(OPEN_PROJECT_KEY) || null };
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

// After the start, which opened no project: after an ending laid to a preview, the project that
// was open opens again when it is still listed (else the most recent one, as at any start); then
// the toast says what happened. Nothing when the start failed (its failure shows instead).
export async function restoreAfterRestart(store: Store, restart: Restart): Promise<void> {
  const state = store.get();
  if (!state.started) return;
  if (restart.previewId !== null && openId(state) === null) {
    const kept = state.projects.find((p) => p.id === restart.projectId);
    const id = kept?.id ?? state.projects[0]?.id;
    if (id !== undefined) await store.selectProject(id);
  }
  store.showToast(translate(TOASTS[restart.reason]));
}
