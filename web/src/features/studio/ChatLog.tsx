// The chat log: the stored entries, the live entry of a running turn, and the empty state with
// three ideas; the end of the log is brought into view whenever it grows. A running turn redraws
// the log as often as once a frame, so the parts that did not change skip their drawing and
// their layout: the stored entries, and the live text and activity labels in groups of which
// only the last one still grows.
import { Component, type ComponentChildren, type VNode } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import type { ChatEntry } from '../../bridge/records';
import { assetUrl } from '../../bridge/shim';
import { AudioIcon, FileIcon, ImageIcon, VideoIcon } from '../../design/icons';
import type { TextKey } from '../../i18n/en';
import { languageChanges, translate, translateBackendText } from '../../i18n/translate';
import { ReportButton } from '../report/ReportButton';
import type { LiveTurn } from '../../store/state';
import { attachmentKind, attachmentName, type AttachmentKind } from './attachments';
import { codeParts, dedupeActivity, offersReport, textParts } from './chatRules';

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

// A component drawn by `draw` that skips its drawing while `same` finds its properties unchanged.
function memo<P extends object>(draw: (props: P) => VNode | null, same: (before: P, after: P) => boolean) {
  class Memo extends Component<P> {
    shouldComponentUpdate(next: P) {
      return !same(this.props, next);
    }
    render(props: P) {
      return draw(props);
    }
  }
  return Memo;
}

const sameProps = <P extends object>(a: P, b: P) => (Object.keys(b) as (keyof P)[]).every((key) => a[key] === b[key]);

// Labels per group of the activity list.
const GROUP = 50;

const sameLabels = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((label, i) => label === b[i]);

// `texts` is the language's load count: the group redraws in a new language. Each group is a
// box of its own that the web view lays out and paints only while it is near the visible part
// of the log; the groups' items belong to the one list of the activity.
const ActivityGroup = memo(
  (props: { labels: readonly string[]; texts: number }) => (
    <ul class="activity-group" role="none" style={`--labels: ${props.labels.length}`}>
      {props.labels.map((label, i) => (
        <li key={i}>{translateBackendText(label)}</li>
      ))}
    </ul>
  ),
  (before, after) => before.texts === after.texts && sameLabels(before.labels, after.labels),
);

function Activity(props: { labels: readonly string[] }) {
  const labels = dedupeActivity(props.labels);
  if (labels.length === 0) return null;
  const texts = languageChanges();
  const groups = [];
  for (let start = 0; start < labels.length; start += GROUP)
    groups.push(<ActivityGroup key={start} labels={labels.slice(start, start + GROUP)} texts={texts} />);
  return (
    <div class="activity" role="list">
      {groups}
    </div>
  );
}

// Paragraphs per block of the live text.
const PARAGRAPHS = 20;

const TextPart = memo(
  (props: { text: string }) => (
    <span class="live-text-part" style={`--lines: ${props.text.split('\n').length}`}>
      {props.text}
    </span>
  ),
  sameProps,
);

function LiveText(props: { text: string }) {
  if (props.text === '') return null;
  return (
    <p>
      {textParts(props.text, PARAGRAPHS).map((part, i) => (
        <TextPart key={i} text={part} />
      ))}
    </p>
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

// `texts` is the language's load count: the entry redraws in a new language.
const Entry = memo((props: { entry: ChatEntry; dir: string | null; agentName: string; texts: number }) => {
  const { entry } = props;
  const notice = entry.kind === 'notice';
  const text = notice ? translateBackendText(entry.text) : entry.text;
  return (
    <div class={`message message-${entry.kind}`}>
      {text !== '' && <p>{notice ? codeParts(text).map((part, i) => (part.code ? <code key={i}>{part.text}</code> : part.text)) : text}</p>}
      <SentAttachments paths={entry.attachments ?? []} dir={props.dir} />
      <Activity labels={entry.activity} />
      {offersReport(entry) && <ReportButton error={entry.text} context="Agent turn" agent={props.agentName} />}
    </div>
  );
}, sameProps);

export function ChatLog(props: {
  entries: readonly ChatEntry[];
  live: LiveTurn | null;
  dir: string | null;
  agentName: string;
  installed: boolean;
  onIdea: (text: string) => void;
}) {
  const { entries, live } = props;
  const texts = languageChanges();
  const anchor = useRef<HTMLDivElement>(null);
  // Before the frame is drawn, so the new end and the scroll to it share the frame's one layout.
  useLayoutEffect(() => {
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
        <Entry key={entry.id} entry={entry} dir={props.dir} agentName={props.agentName} texts={texts} />
      ))}
      {live !== null && (
        <div class="message message-assistant message-live">
          <LiveText text={live.text} />
          <Activity labels={live.activity} />
          <p class="working">{translate(live.saving ? 'chatSaving' : 'chatWorking')}</p>
        </div>
      )}
      <div class="chat-anchor" ref={anchor} />
    </div>
  );
}
