// The chat column: the log over the composer. The composer holds the prompt, the pending
// attachments (from the open dialog or dropped on the window) and Send, or Stop while a turn
// runs. The App draws a fresh chat for every open project, so typed text and pending
// attachments never move from one project to another.
import { useCallback, useEffect, useState } from 'preact/hooks';
import type { ChatEntry } from '../../bridge/records';
import { listen, openFilesDialog } from '../../bridge/shim';
import { agentName } from '../../design/brand';
import { CrossIcon, PlusIcon, SendIcon, StopIcon } from '../../design/icons';
import { translate } from '../../i18n/translate';
import type { LiveTurn } from '../../store/state';
import { addPaths, attachmentName, MEDIA_EXTENSIONS } from './attachments';
import { AttachmentChip, ChatLog } from './ChatLog';
import { sendEnabled, submitSends } from './chatRules';

export interface ChatShell {
  openFiles: typeof openFilesDialog;
  listen: typeof listen;
}

const defaultShell: ChatShell = { openFiles: openFilesDialog, listen };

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

export function Chat(props: {
  dir: string | null;
  entries: readonly ChatEntry[];
  live: LiveTurn | null;
  agent: string;
  installed: boolean;
  onSend: (prompt: string, attachments: string[]) => void;
  onStop: () => void;
  shell?: ChatShell;
}) {
  const shell = props.shell ?? defaultShell;
  const [text, setText] = useState('');
  const [pending, setPending] = useState<string[]>([]);
  const [dragging, setDragging] = useState(false);
  // Only sets state, so the drop listeners keep one function for the chat's whole life.
  const add = useCallback((paths: string[]) => setPending((current) => addPaths(current, paths)), []);
  useDrops(shell, setDragging, add);

  const live = props.live !== null;
  const state = { text, attachments: pending, live, installed: props.installed };
  const name = agentName(props.agent);

  // Sends `prompt` with the pending attachments; the composer is cleared first.
  const submit = (prompt: string) => {
    if (!submitSends({ ...state, text: prompt })) return;
    const attachments = pending;
    setText('');
    setPending([]);
    props.onSend(prompt.trim(), attachments);
  };

  const attach = async () => {
    let chosen: string[] | null = null;
    try {
      chosen = await shell.openFiles({
        title: translate('chatAttachTitle'),
        filters: [
          { name: translate('filterMedia'), extensions: [...MEDIA_EXTENSIONS] },
          { name: translate('filterAll'), extensions: ['*'] },
        ],
      });
    } catch {
      chosen = null;
    }
    if (chosen) add(chosen);
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' || e.shiftKey) return;
    // The Enter that confirms an input method's composition belongs to the input method.
    if (e.isComposing || e.keyCode === 229) return;
    e.preventDefault();
    submit(text);
  };

  return (
    <section class="chat">
      <ChatLog entries={props.entries} live={props.live} dir={props.dir} agentName={name} installed={props.installed} onIdea={submit} />
      <form
        class={dragging ? 'composer dragging' : 'composer'}
        onSubmit={(e) => {
          e.preventDefault();
          submit(text);
        }}
      >
        {pending.length > 0 && (
          <div class="pending-attachments">
            {pending.map((path) => (
              <AttachmentChip key={path} path={path}>
                <button
                  type="button"
                  class="attachment-remove"
                  aria-label={translate('removeItem', { name: attachmentName(path) })}
                  onClick={() => setPending((current) => current.filter((p) => p !== path))}
                >
                  <CrossIcon size={14} aria-hidden="true" />
                </button>
              </AttachmentChip>
            ))}
          </div>
        )}
        <textarea
          rows={3}
          value={text}
          disabled={!props.installed}
          placeholder={props.installed ? translate('chatPlaceholder') : translate('chatAgentMissing', { agent: name })}
          onInput={(e) => setText((e.currentTarget as HTMLTextAreaElement).value)}
          onKeyDown={onKeyDown}
        />
        <div class="composer-bar">
          <div class="composer-tools">
            <button
              type="button"
              class="attach-button"
              aria-label={translate('chatAttach')}
              title={translate('chatAttach')}
              disabled={!props.installed}
              onClick={() => void attach()}
            >
              <PlusIcon size={18} aria-hidden="true" />
            </button>
          </div>
          {live ? (
            <button type="button" class="round-button" aria-label={translate('stop')} title={translate('stop')} onClick={props.onStop}>
              <StopIcon size={14} fill="currentColor" aria-hidden="true" />
            </button>
          ) : (
            <button
              type="submit"
              class="round-button"
              aria-label={translate('chatSend')}
              title={translate('chatSend')}
              disabled={!sendEnabled(state)}
            >
              <SendIcon size={18} aria-hidden="true" />
            </button>
          )}
        </div>
      </form>
    </section>
  );
}
