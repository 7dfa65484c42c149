// The chat log: the stored entries, the live entry of a running turn, and the empty state with
// three ideas; the end of the log is brought into view whenever it grows. A running turn redraws
// the log as often as once a frame, so the parts that did not change skip their drawing and
// their layout: the stored entries, and the live text and activity labels in groups of which
// only the last one still grows. A chat may hold tens of megabytes: only the entries near the
// view are drawn, the others stand as space of their measured (or, until drawn, estimated)
// height; the page holds the newest part of the history and asks for older entries as the
// view nears the first one it has, which then come in above it without moving what is shown.
import { Component, type ComponentChildren, type VNode } from 'preact';
import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { ChatEntry } from '../../bridge/records';
import { assetUrl } from '../../bridge/shim';
import { AudioIcon, FileIcon, ImageIcon, VideoIcon } from '../../design/icons';
import type { TextKey } from '../../i18n/en';
import { languageChanges, translate, translateBackendText } from '../../i18n/translate';
import { ReportButton } from '../report/ReportButton';
import type { LiveTurn } from '../../store/state';
import { attachmentKind, attachmentName, type AttachmentKind } from './attachments';
import { codeParts, dedupeActivity, offersReport, textParts } from './chatRules';
import { DRAWN_BEYOND_VIEW, entriesInView, entryAt, entryOffsets, estimatedHeight } from './chatWindow';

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

// `kind`: the class of the block, "live-text-part" in the live entry, "text-part" in a stored one.
const TextPart = memo(
  (props: { text: string; kind: string }) => (
    <span class={props.kind} style={`--lines: ${props.text.split('\n').length}`}>
      {props.text}
    </span>
  ),
  sameProps,
);

// A text drawn in blocks of paragraphs, each laid out only near the view: a long answer costs
// no more to show than the part of it in view.
function BlockText(props: { text: string; kind: string }) {
  if (props.text === '') return null;
  return (
    <p>
      {textParts(props.text, PARAGRAPHS).map((part, i) => (
        <TextPart key={i} text={part} kind={props.kind} />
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
      {notice && text !== '' && <p>{codeParts(text).map((part, i) => (part.code ? <code key={i}>{part.text}</code> : part.text))}</p>}
      {!notice && <BlockText text={text} kind="text-part" />}
      <SentAttachments paths={entry.attachments ?? []} dir={props.dir} />
      <Activity labels={entry.activity} />
      {offersReport(entry) && <ReportButton error={entry.text} context="Agent turn" agent={props.agentName} />}
    </div>
  );
}, sameProps);

// The entries' gap in the log (`.chat-entries` in the stylesheet).
const GAP = 14;

// The first entry whose top is at or below the view's top, and how far below: what stays in
// place when entries above it change or come in.
interface Anchor {
  id: string;
  top: number;
}

// The stored entries, drawn near the view: `older` tells how many entries of the history come
// before them, not yet read, and `onOlder` asks for them.
function useEntryWindow(props: { entries: readonly ChatEntry[]; older: number; onOlder?: () => void; endKey: string }) {
  const { entries } = props;
  const log = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const end = useRef<HTMLDivElement>(null);
  // Heights of the entries drawn so far, by id.
  const sizes = useRef(new Map<string, number>());
  const [measured, setMeasured] = useState(0);
  // Where the view is: null while it follows the end of the log.
  const [anchor, setAnchor] = useState<Anchor | null>(null);
  const [viewHeight, setViewHeight] = useState(0);
  const follow = anchor === null;

  const indexOf = useMemo(() => new Map(entries.map((e, i) => [e.id, i])), [entries]);
  const offsets = useMemo(
    () =>
      entryOffsets(
        entries.map((e) => sizes.current.get(e.id) ?? estimatedHeight(e)),
        GAP,
      ),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the sizes change with `measured`
    [entries, measured],
  );
  const count = entries.length;
  const height = viewHeight > 0 ? viewHeight : 1000;
  const at = anchor === null ? -1 : (indexOf.get(anchor.id) ?? -1);
  const viewTop = at < 0 ? offsets[count] - height : offsets[at] - anchor!.top;
  const range = entriesInView(offsets, viewTop - DRAWN_BEYOND_VIEW, viewTop + height + DRAWN_BEYOND_VIEW);

  // What the latest drawing used, for the handlers between drawings.
  const drawn = useRef({ entries, offsets, range, anchor });
  drawn.current = { entries, offsets, range, anchor };

  // The view's place, read after a scroll: the end when it is there, else the anchor, found
  // among the drawn entries as they are laid out, or (when the view lies beyond them, after a
  // drag of the scroll bar) from the entries' places.
  const readView = () => {
    const scroller = log.current;
    const box = list.current;
    if (!scroller || !box) return;
    setViewHeight(scroller.clientHeight);
    if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 2) {
      setAnchor(null);
      return;
    }
    const d = drawn.current;
    if (d.entries.length === 0) return;
    const viewTop = scroller.getBoundingClientRect().top;
    let next: Anchor | null = null;
    const children = box.children;
    for (let k = 0; k < children.length && next === null; k++) {
      const place = children[k].getBoundingClientRect();
      const entry = d.entries[d.range.start + k];
      if (entry && place.bottom > viewTop && place.top <= viewTop + 1) next = { id: entry.id, top: place.top - viewTop };
    }
    if (next === null) {
      const y = viewTop - box.getBoundingClientRect().top;
      const i = entryAt(d.offsets, y);
      next = { id: d.entries[i].id, top: d.offsets[i] - y };
    }
    const found = next;
    setAnchor((old) => (old && old.id === found.id && Math.abs(old.top - found.top) < 0.5 ? old : found));
  };

  // Reads the drawn entries' heights; true when one differs from what was known.
  const measure = () => {
    const box = list.current;
    if (!box) return false;
    const d = drawn.current;
    let changed = false;
    const children = box.children;
    for (let k = 0; k < children.length; k++) {
      const entry = d.entries[d.range.start + k];
      const h = children[k].getBoundingClientRect().height;
      if (entry && h > 0 && Math.abs((sizes.current.get(entry.id) ?? -1) - h) >= 0.5) {
        sizes.current.set(entry.id, h);
        changed = true;
      }
    }
    return changed;
  };

  // After each drawing: the drawn entries' heights, then the view put back where it was (the
  // anchor at its place, or the end), and older entries asked for when the view nears the first.
  const lastEnd = useRef(props.endKey);
  const toEnd = useRef(true);
  // Runs after every drawing; it draws again only when a height it measured changed, which the
  // next measuring of the same entries finds unchanged.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(() => {
    const scroller = log.current;
    if (!scroller) return;
    const changed = measure();
    if (anchor !== null && at < 0) {
      // The entry the view was at is gone (the chat was read again): the end is shown.
      setAnchor(null);
      return;
    }
    if (lastEnd.current !== props.endKey) {
      // The log grew at its end: its end is brought into view, and followed again.
      lastEnd.current = props.endKey;
      toEnd.current = true;
      if (!follow) {
        setAnchor(null);
        return;
      }
    }
    if (follow) {
      if (toEnd.current) end.current?.scrollIntoView?.({ block: 'end' });
      toEnd.current = false;
      scroller.scrollTop = scroller.scrollHeight;
    } else if (at >= range.start && at < range.end && list.current) {
      const element = list.current.children[at - range.start] as HTMLElement | undefined;
      if (element) {
        const shift = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top - anchor!.top;
        if (Math.abs(shift) >= 0.5) scroller.scrollTop += shift;
      }
    }
    if (changed) setMeasured((n) => n + 1);
    const box = list.current;
    const top = box ? scroller.getBoundingClientRect().top - box.getBoundingClientRect().top : 0;
    if (props.older > 0 && top < 2 * height) props.onOlder?.();
  });

  // Follows the view's scrolling and size, and the drawn entries' own changes of size (an
  // image loaded, a block of text laid out as it nears the view, a new language).
  const observer = useMemo(
    () =>
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            if (measure()) setMeasured((n) => n + 1);
          }),
    [],
  );
  useLayoutEffect(() => {
    const scroller = log.current;
    if (!scroller) return;
    scroller.addEventListener('scroll', readView, { passive: true });
    const resized =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            setViewHeight(scroller.clientHeight);
            setMeasured((n) => n + 1);
          });
    resized?.observe(scroller);
    setViewHeight(scroller.clientHeight);
    return () => {
      scroller.removeEventListener('scroll', readView);
      resized?.disconnect();
      observer?.disconnect();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- readView reads the latest drawing
  }, []);
  const observed = useRef(new Set<Element>());
  useLayoutEffect(() => {
    if (!observer) return;
    const now = new Set(list.current ? list.current.children : []);
    for (const element of observed.current) if (!now.has(element)) observer.unobserve(element);
    for (const element of now) if (!observed.current.has(element)) observer.observe(element);
    observed.current = now;
  });

  return {
    log,
    list,
    end,
    shown: entries.slice(range.start, range.end),
    above: offsets[range.start],
    below: offsets[count] - offsets[range.end],
  };
}

export function ChatLog(props: {
  entries: readonly ChatEntry[];
  // How many older entries of the history the page has not read yet, and the call that reads
  // the next piece of them.
  older?: number;
  onOlder?: () => void;
  live: LiveTurn | null;
  dir: string | null;
  agentName: string;
  installed: boolean;
  onIdea: (text: string) => void;
}) {
  const { entries, live } = props;
  const older = props.older ?? 0;
  const texts = languageChanges();
  // Changes whenever the log grows at its end: a new entry, new live text or activity.
  const endKey = `${older + entries.length}|${entries[entries.length - 1]?.id ?? ''}|${live?.text.length ?? -1}|${live?.activity.length ?? -1}`;
  const view = useEntryWindow({ entries, older, onOlder: props.onOlder, endKey });

  return (
    <div class="chat-log" ref={view.log}>
      {entries.length === 0 && live === null && older === 0 && (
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
      {older > 0 && <div class="chat-older" aria-busy="true" />}
      {entries.length > 0 && (
        <div class="chat-entries" ref={view.list} style={{ paddingTop: `${view.above}px`, paddingBottom: `${view.below}px` }}>
          {view.shown.map((entry) => (
            <Entry key={entry.id} entry={entry} dir={props.dir} agentName={props.agentName} texts={texts} />
          ))}
        </div>
      )}
      {live !== null && (
        <div class="message message-assistant message-live">
          <BlockText text={live.text} kind="live-text-part" />
          <Activity labels={live.activity} />
          <p class="working">{translate(live.saving ? 'chatSaving' : 'chatWorking')}</p>
        </div>
      )}
      <div class="chat-anchor" ref={view.end} />
    </div>
  );
}
