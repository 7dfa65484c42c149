// Prompts handed back to the composer: when a turn is refused, what the composer held when it
// sent (the text and the attachments) goes back to that project's composer: at once when its
// chat is open, else the next time it opens. What the user typed meanwhile stays, after it.
import { addPaths } from './attachments';

export interface Draft {
  text: string;
  attachments: readonly string[];
}

// The composer of the chat with no project open.
export const NO_PROJECT = '';

const waiting = new Map<string, Draft>();
const listeners = new Set<() => void>();

// The composer's state with `back` put back in front of it: the text handed back, a blank line
// and the text typed since (when there is any), and the attachments handed back followed by
// those added since, without repeats.
export function mergeDraft(back: Draft, now: Draft): Draft {
  const text = now.text.trim() === '' ? back.text : back.text.trim() === '' ? now.text : `${back.text.trimEnd()}\n\n${now.text}`;
  return { text, attachments: addPaths(back.attachments, now.attachments) };
}

export function isEmptyDraft(draft: Draft): boolean {
  return draft.text.trim() === '' && draft.attachments.length === 0;
}

// Hands `draft` back to the composer of `project`.
export function returnDraft(project: string, draft: Draft) {
  if (isEmptyDraft(draft)) return;
  const before = waiting.get(project);
  waiting.set(project, before ? mergeDraft(before, draft) : draft);
  for (const listener of [...listeners]) listener();
}

// The draft waiting for `project`'s composer, taken: it is handed over once.
export function takeDraft(project: string): Draft | undefined {
  const draft = waiting.get(project);
  waiting.delete(project);
  return draft;
}

// Calls `listener` whenever a draft is handed back; answers the function that stops it.
export function onDraftReturned(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
