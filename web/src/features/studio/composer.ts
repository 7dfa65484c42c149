// The composer's state: the typed text, the pending attachments (from the open dialog or
// dropped on the window) and whether a drag is over the window, with sending and attaching.
import { useCallback, useEffect, useState } from 'preact/hooks';
import type { listen, openFilesDialog } from '../../bridge/shim';
import { translate } from '../../i18n/translate';
import type { SendOutcome } from '../../store/send';
import { addPaths, MEDIA_EXTENSIONS } from './attachments';
import { sendEnabled, submitSends } from './chatRules';
import { mergeDraft, NO_PROJECT, onDraftReturned, returnDraft, takeDraft } from './drafts';

export interface ChatShell {
  openFiles: typeof openFilesDialog;
  listen: typeof listen;
}

// The shell's drag-and-drop events of this web view, for as long as the chat view exists.
function useDrops(shell: ChatShell, setDragging: (on: boolean) => void, add: (paths: string[]) => void) {
  useEffect(() => {
    const paths = (payload: unknown): string[] => {
      const list = (payload as { paths?: unknown } | null)?.paths;
      return Array.isArray(list) ? list.filter((p): p is string => typeof p === 'string') : [];
    };
    const stops = [
      shell.listen('gd://drag-enter', () => setDragging(true)),
      shell.listen('gd://drag-over', () => setDragging(true)),
      shell.listen('gd://drag-leave', () => setDragging(false)),
      shell.listen('gd://drag-drop', (payload) => {
        setDragging(false);
        add(paths(payload));
      }),
    ];
    return () => {
      for (const stop of stops)
        void stop.then(
          (unlisten) => unlisten(),
          () => {},
        );
    };
  }, [shell, setDragging, add]);
}

// The files the user picks in the open dialog, offered media first; null when the dialog was
// cancelled or could not open.
async function chooseAttachments(shell: ChatShell): Promise<string[] | null> {
  try {
    return await shell.openFiles({
      title: translate('chatAttachTitle'),
      filters: [
        { name: translate('filterMedia'), extensions: [...MEDIA_EXTENSIONS] },
        { name: translate('filterAll'), extensions: ['*'] },
      ],
    });
  } catch {
    return null;
  }
}

// Whether a key press in the text sends it: Enter without Shift. The Enter that confirms an
// input method's composition belongs to the input method.
export function enterSends(e: KeyboardEvent): boolean {
  if (e.key !== 'Enter' || e.shiftKey) return false;
  return !(e.isComposing || e.keyCode === 229);
}

// What the composer draws and what its controls call.
export interface Composer {
  text: string;
  setText(text: string): void;
  pending: readonly string[];
  dragging: boolean;
  // Whether the send button can be pressed.
  canSend: boolean;
  // Sends `prompt` with the pending attachments; the composer is cleared first, and has what it
  // held back when the turn is refused.
  submit(prompt: string): void;
  attach(): Promise<void>;
  removePending(path: string): void;
}

// What the chat's send callback answers: how the send ended, when it tells.
export type SendCallback = (prompt: string, attachments: string[]) => Promise<SendOutcome> | void;

// Takes the drafts handed back to this project's composer, now and whenever one comes.
function useReturnedDrafts(
  project: string,
  setText: (f: (text: string) => string) => void,
  setPending: (f: (p: string[]) => string[]) => void,
) {
  useEffect(() => {
    const take = () => {
      const back = takeDraft(project);
      if (!back) return;
      // Both from one merge of the state as it is when the draft arrives.
      setText((text) => mergeDraft(back, { text, attachments: [] }).text);
      setPending((pending) => addPaths(back.attachments, pending));
    };
    take();
    return onDraftReturned(take);
  }, [project, setText, setPending]);
}

// The composer of one chat (of `projectId`, or null with no project open): its state lives as
// long as the chat view, and `onSend` receives the trimmed prompt with the attachments that were
// pending.
export function useComposer(
  shell: ChatShell,
  turn: { live: boolean; installed: boolean },
  onSend: SendCallback,
  projectId: string | null = null,
): Composer {
  const [text, setText] = useState('');
  const [pending, setPending] = useState<string[]>([]);
  const [dragging, setDragging] = useState(false);
  // Only sets state, so the drop listeners keep one function for the chat's whole life.
  const add = useCallback((paths: string[]) => setPending((current) => addPaths(current, paths)), []);
  useDrops(shell, setDragging, add);
  useReturnedDrafts(projectId ?? NO_PROJECT, setText, setPending);

  const state = { text, attachments: pending, live: turn.live, installed: turn.installed };
  return {
    text,
    setText,
    pending,
    dragging,
    canSend: sendEnabled(state),
    submit(prompt) {
      if (!submitSends({ ...state, text: prompt })) return;
      // What the composer holds goes with the turn; a refused turn hands it back, to the
      // composer of the project it was for (a new project's, when one was made for it).
      const held = { text, attachments: pending };
      setText('');
      setPending([]);
      const sent = onSend(prompt.trim(), pending);
      if (sent)
        void sent.then(
          (outcome) => {
            if (outcome.refused) returnDraft(outcome.project ?? NO_PROJECT, held);
          },
          () => {},
        );
    },
    async attach() {
      const chosen = await chooseAttachments(shell);
      if (chosen) add(chosen);
    },
    removePending: (path) => setPending((current) => current.filter((p) => p !== path)),
  };
}
