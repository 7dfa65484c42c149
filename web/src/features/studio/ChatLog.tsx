// The chat log: the stored entries, the live entry of a running turn, and the empty state with
// three ideas; the end of the log is brought into view whenever it grows.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import type { ChatEntry } from '../../bridge/records';
import { assetUrl } from '../../bridge/shim';
import { AudioIcon, FileIcon, ImageIcon, VideoIcon } from '../../design/icons';
import type { TextKey } from '../../i18n/en';
import { translate, translateBackendText } from '../../i18n/translate';
import { ReportButton } from '../report/ReportButton';
import type { LiveTurn } from '../../app/state';
import { attachmentKind, attachmentName, type AttachmentKind } from './attachments';
import { dedupeActivity, offersReport } from './chatRules';

const IDEAS: readonly TextKey[] = ['chatIdea1', 'chatIdea2', 'chatIdea3'];

export function KindIcon(props: { kind: AttachmentKind }) {
  const Icon = { image: ImageIcon, video: VideoIcon, audio: AudioIcon, file: FileIcon }[props.kind];
  return <Icon size={15} aria-hidden="true" />;
}

export function AttachmentChip(props: { path: string; children?: ComponentChildren }) {
  return (
    <span class="attachment-chip" title={props.path}>
      <KindIcon kind={attachmentKind(props.path)} />
      <span class="attachment-name">{attachmentName(props.path)}</span>
      {props.children}
    </span>
  );
}

function Activity(props: { labels: readonly string[] }) {
  const labels = dedupeActivity(props.labels);
  if (labels.length === 0) return null;
  return (
    <ul class="activity">
      {labels.map((label, i) => (
        <li key={i}>{translateBackendText(label)}</li>
      ))}
    </ul>
  );
}

function SentAttachments(props: { paths: readonly string[]; dir: string | null }) {
  if (props.paths.length === 0) return null;
  return (
    <div class="sent-attachments">
      {props.paths.map((path) => {
        const name = attachmentName(path);
        if (props.dir !== null && attachmentKind(path) === 'image') {
          return <img key={path} class="attachment-thumb" src={assetUrl(`${props.dir}/${path}`)} alt={name} title={name} />;
        }
        return <AttachmentChip key={path} path={path} />;
      })}
    </div>
  );
}

function Entry(props: { entry: ChatEntry; dir: string | null; agentName: string }) {
  const { entry } = props;
  const text = entry.kind === 'notice' ? translateBackendText(entry.text) : entry.text;
  return (
    <div class={`message message-${entry.kind}`}>
      {text !== '' && <p>{text}</p>}
      <SentAttachments paths={entry.attachments ?? []} dir={props.dir} />
      <Activity labels={entry.activity} />
      {offersReport(entry) && <ReportButton error={entry.text} context="Agent turn" agent={props.agentName} />}
    </div>
  );
}

export function ChatLog(props: {
  entries: readonly ChatEntry[];
  live: LiveTurn | null;
  dir: string | null;
  agentName: string;
  installed: boolean;
  onIdea: (text: string) => void;
}) {
  const { entries, live } = props;
  const anchor = useRef<HTMLDivElement>(null);
  useEffect(() => {
    anchor.current?.scrollIntoView?.({ block: 'end' });
  }, [entries.length, live?.text, live?.activity.length]);

  return (
    <div class="chat-log">
      {entries.length === 0 && live === null && (
        <div class="chat-empty">
          <h2>{translate('chatEmpty')}</h2>
          <div class="ideas">
            {IDEAS.map((key) => (
              <button key={key} type="button" class="idea" disabled={!props.installed} onClick={() => props.onIdea(translate(key))}>
                {translate(key)}
              </button>
            ))}
          </div>
        </div>
      )}
      {entries.map((entry) => (
        <Entry key={entry.id} entry={entry} dir={props.dir} agentName={props.agentName} />
      ))}
      {live !== null && (
        <div class="message message-assistant message-live">
          {live.text !== '' && <p>{live.text}</p>}
          <Activity labels={live.activity} />
          <p class="working">{translate('chatWorking')}</p>
        </div>
      )}
      <div class="chat-anchor" ref={anchor} />
    </div>
  );
}
