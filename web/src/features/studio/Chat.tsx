// The chat column: the log over the composer. The composer holds the prompt, the pending
// attachments (from the open dialog or dropped on the window) and Send, or Stop while a turn
// runs. The App draws a fresh chat for every open project, so typed text and pending
// attachments never move from one project to another.
import type { ChatEntry } from '../../bridge/records';
import { listen, openFilesDialog } from '../../bridge/shim';
import { agentName } from '../../design/brand';
import { CrossIcon, PlusIcon, SendIcon, StopIcon } from '../../design/icons';
import { translate } from '../../i18n/translate';
import type { LiveTurn } from '../../store/state';
import { attachmentName } from './attachments';
import { AttachmentChip, ChatLog } from './ChatLog';
import { enterSends, useComposer, type ChatShell, type Composer, type SendCallback } from './composer';

export type { ChatShell } from './composer';

const defaultShell: ChatShell = { openFiles: openFilesDialog, listen };

// The attachments waiting to be sent, each with its remove button.
function PendingAttachments(props: { paths: readonly string[]; onRemove: (path: string) => void }) {
  if (props.paths.length === 0) return null;
  return (
    <div class="pending-attachments">
      {props.paths.map((path) => (
        <AttachmentChip key={path} path={path}>
          <button
            type="button"
            class="attachment-remove"
            aria-label={translate('removeItem', { name: attachmentName(path) })}
            onClick={() => props.onRemove(path)}
          >
            <CrossIcon size={14} aria-hidden="true" />
          </button>
        </AttachmentChip>
      ))}
    </div>
  );
}

// The bar under the text: attach on the left, Send on the right, or Stop while a turn runs.
function ComposerBar(props: { installed: boolean; live: boolean; canSend: boolean; onAttach: () => void; onStop: () => void }) {
  return (
    <div class="composer-bar">
      <div class="composer-tools">
        <button
          type="button"
          class="attach-button"
          aria-label={translate('chatAttach')}
          title={translate('chatAttach')}
          disabled={!props.installed}
          onClick={props.onAttach}
        >
          <PlusIcon size={18} aria-hidden="true" />
        </button>
      </div>
      {props.live ? (
        <button type="button" class="round-button" aria-label={translate('stop')} title={translate('stop')} onClick={props.onStop}>
          <StopIcon size={14} fill="currentColor" aria-hidden="true" />
        </button>
      ) : (
        <button
          type="submit"
          class="round-button"
          aria-label={translate('chatSend')}
          title={translate('chatSend')}
          disabled={!props.canSend}
        >
          <SendIcon size={18} aria-hidden="true" />
        </button>
      )}
    </div>
  );
}

// The composer: the pending attachments, the text (Enter sends, Shift+Enter starts a new line)
// and the bar, drawn as dragging while files are held over the window.
function ComposerForm(props: { composer: Composer; installed: boolean; live: boolean; agentName: string; onStop: () => void }) {
  const c = props.composer;
  const onKeyDown = (e: KeyboardEvent) => {
    if (!enterSends(e)) return;
    e.preventDefault();
    c.submit(c.text);
  };
  return (
    <form
      class={c.dragging ? 'composer dragging' : 'composer'}
      onSubmit={(e) => {
        e.preventDefault();
        c.submit(c.text);
      }}
    >
      <PendingAttachments paths={c.pending} onRemove={c.removePending} />
      <textarea
        rows={3}
        value={c.text}
        disabled={!props.installed}
        placeholder={props.installed ? translate('chatPlaceholder') : translate('chatAgentMissing', { agent: props.agentName })}
        onInput={(e) => c.setText((e.currentTarget as HTMLTextAreaElement).value)}
        onKeyDown={onKeyDown}
      />
      <ComposerBar
        installed={props.installed}
        live={props.live}
        canSend={c.canSend}
        onAttach={() => void c.attach()}
        onStop={props.onStop}
      />
    </form>
  );
}

export function Chat(props: {
  // The open project's id, or null when none is open.
  projectId?: string | null;
  dir: string | null;
  entries: readonly ChatEntry[];
  // How many older entries of the history come before `entries`, and the call that reads them.
  older?: number;
  onOlder?: () => void;
  live: LiveTurn | null;
  agent: string;
  installed: boolean;
  // Runs the turn; a refused one (when the answer tells) gives the composer its prompt back.
  onSend: SendCallback;
  onStop: () => void;
  shell?: ChatShell;
}) {
  const live = props.live !== null;
  const composer = useComposer(props.shell ?? defaultShell, { live, installed: props.installed }, props.onSend, props.projectId ?? null);
  const name = agentName(props.agent);
  return (
    <section class="chat">
      <ChatLog
        entries={props.entries}
        older={props.older}
        onOlder={props.onOlder}
        live={props.live}
        dir={props.dir}
        agentName={name}
        installed={props.installed}
        onIdea={composer.submit}
      />
      <ComposerForm composer={composer} installed={props.installed} live={live} agentName={name} onStop={props.onStop} />
    </section>
  );
}
