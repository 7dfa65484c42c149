// The page loaded again after its web process ended. The shell then loads it with the reason in
// its address ("?restarted=crashed" or "?restarted=memory"). The page keeps the project it shows
// in local storage as it changes; after such a start it opens that project again and says what
// happened. Any other start (the application's launch, a reload) leaves what is kept alone.
import { translate } from '../i18n/translate';
import { readStored, writeStored } from '../storage/storage';
import { openId } from '../store/state';
import type { Store } from '../store/store';

export const OPEN_PROJECT_KEY = 'glimmerdeck-open-project';

export interface Restart {
  reason: 'crashed' | 'memory';
  // The project that was open, as kept; null when none was.
  projectId: string | null;
}

// The restart this start is, if any, read once: the query leaves the address, so that a later
// reload does not say it again.
export function takeRestart(): Restart | null {
  const reason = new URLSearchParams(window.location.search).get('restarted');
  if (window.location.search) window.history.replaceState(window.history.state, '', window.location.pathname + window.location.hash);
  if (reason !== 'crashed' && reason !== 'memory') return null;
  return { reason, projectId: readStored(OPEN_PROJECT_KEY) || null };
}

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
  store.showToast(translate(restart.reason === 'memory' ? 'pageRestartedMemory' : 'pageRestarted'));
}
