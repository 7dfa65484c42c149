// The send procedure: a prompt (already trimmed) and its attachments become one agent turn of
// the open project, or of a new one when none is open. The turn's text and activity go to that
// project's live turn as they come, whichever project is open meanwhile; changed files and the
// final reload reach the screen only while that project is still open.
import type { AgentEvent } from '../bridge/records';
import { joinText, openId } from './state';
import type { Store } from './store';

export type AgentSend = (projectId: string, prompt: string, attachments: string[], onEvent: (e: AgentEvent) => void) => Promise<unknown>;

// How a send ended: `refused` when the prompt never became a turn (no project could be made for
// it, or the native side refused the turn before it started), with the project it was for
// (null when none was made), so that the composer can have the prompt back. A turn whose agent
// ran is never refused, even when its end could not be saved.
export interface SendOutcome {
  refused: boolean;
  project: string | null;
}

// Each send's own mark on its live turn: Stop may let the page go on while a turn's reply still
// waits to be saved, and a later turn of the project then has the live turn.
let lastOwner = 0;

export function createSend(store: Store, agentSend: AgentSend) {
  return async function send(prompt: string, attachments: string[]): Promise<SendOutcome> {
    let target = openId(store.get());
    if (target === null) {
      target = await store.create();
      if (target === null) return { refused: true, project: null };
    }
    const project = target;
    if (openId(store.get()) === project) {
      const now = Date.now();
      store.appendToOpenChat(project, { id: `pending-${now}`, kind: 'user', text: prompt, activity: [], at: now });
    }
    const owner = ++lastOwner;
    const ownLive = () => {
      const live = store.get().liveTurns.get(project);
      return live?.owner === owner ? live : undefined;
    };
    store.setLiveTurn(project, { text: '', activity: [], owner });

    // The text and activity events that arrive together (the native side hands the page its
    // events in batches) join the live turn as one change once the batch is handled: one
    // copy of the activity list per batch rather than one per event.
    let texts: string[] = [];
    let labels: string[] = [];
    let queued = false;
    const apply = () => {
      queued = false;
      const live = ownLive();
      const [newTexts, newLabels] = [texts, labels];
      texts = [];
      labels = [];
      if (!live) return;
      store.setLiveTurn(project, {
        ...live,
        text: newTexts.reduce(joinText, live.text),
        activity: newLabels.length === 0 ? live.activity : [...live.activity, ...newLabels],
      });
    };
    // A turn that ran answers null whatever its outcome (which the stored chat tells), and sends
    // its "done" event before any answer; an error without it is a refusal before the turn
    // started, one after it a failure to save the turn's end.
    let ran = false;
    const onEvent = (event: AgentEvent) => {
      if (event.type === 'text' || event.type === 'activity') {
        if (event.type === 'text') texts.push(event.text);
        else labels.push(event.label);
        if (!queued) {
          queued = true;
          queueMicrotask(apply);
        }
      } else if (event.type === 'filesChanged') {
        if (openId(store.get()) === project) void store.refreshFiles(project);
      } else if (event.type === 'saving') {
        apply();
        const live = ownLive();
        if (live) store.setLiveTurn(project, { ...live, saving: true });
      } else if (event.type === 'done') {
        ran = true;
      }
    };
    let refused = false;
    try {
      await agentSend(project, prompt, attachments, onEvent);
    } catch (e) {
      refused = !ran;
      store.showToast(e);
    }
    if (ownLive()) store.setLiveTurn(project, undefined);
    await store.reloadProjects();
    await store.reloadIfOpen(project);
    return { refused, project };
  };
}
