// The list of sound effects: a search field and a category filter over the clips, each with
// its play button, category and length, and a remove button on the user's own. Only the rows
// in view are drawn (a vendor's list may hold a hundred thousand clips); the list keeps its
// full height, tells assistive technology each row's place in the whole, and the arrow keys,
// Home, End, Page Up and Page Down move the focus over all of it.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { SfxClipStatus } from '../../bridge/records';
import { CrossIcon, PauseIcon, PlayIcon, SearchIcon } from '../../design/icons';
import { translate, translateBackendText } from '../../i18n/translate';
import { formatClipLength } from './sounds';
import { drawnRows, scrollingAncestor, useRowsInView } from './windowRows';

// The height of a row as the stylesheet gives it (`.sfx-list > li.sfx-row`), until a drawn row
// is measured.
const ROW_HEIGHT = 53;

function ClipRow(props: {
  clip: SfxClipStatus;
  index: number;
  count: number;
  rowHeight: number;
  playing: boolean;
  adding: boolean;
  onToggle: (clip: SfxClipStatus) => void;
  onRemove: (clip: SfxClipStatus) => void;
  measure?: (row: HTMLElement | null) => void;
}) {
  const { clip, playing } = props;
  return (
    <li
      ref={props.measure}
      class="sfx-row"
      data-index={props.index}
      aria-setsize={props.count}
      aria-posinset={props.index + 1}
      aria-busy={props.adding || undefined}
      style={{ top: `${props.index * props.rowHeight}px` }}
    >
      <button
        type="button"
        class={playing ? 'sfx-play playing' : 'sfx-play'}
        aria-label={translate(playing ? 'sfxStopItem' : 'sfxPlayItem', { name: clip.name })}
        disabled={props.adding}
        onClick={() => props.onToggle(clip)}
      >
        {playing ? <PauseIcon size={16} /> : <PlayIcon size={16} />}
      </button>
      <div>
        <span class="sfx-name">{clip.name}</span>
        <span class="muted sfx-meta">
          {translateBackendText(clip.category)}
          {clip.seconds > 0 && ` · ${formatClipLength(clip.seconds)}`}
        </span>
      </div>
      {clip.custom && (
        <button
          type="button"
          class="sfx-remove"
          aria-label={translate('removeItem', { name: clip.name })}
          title={translate('remove')}
          disabled={props.adding}
          onClick={() => props.onRemove(clip)}
        >
          <CrossIcon size={16} />
        </button>
      )}
    </li>
  );
}

// The row a key moves the focus to from row `from`, or null for a key the list leaves alone.
export function rowForKey(key: string, from: number, count: number, pageRows: number): number | null {
  const last = count - 1;
  switch (key) {
    case 'ArrowDown':
      return Math.min(last, from + 1);
    case 'ArrowUp':
      return Math.max(0, from - 1);
    case 'PageDown':
      return Math.min(last, from + Math.max(1, pageRows));
    case 'PageUp':
      return Math.max(0, from - Math.max(1, pageRows));
    case 'Home':
      return 0;
    case 'End':
      return last;
    default:
      return null;
  }
}

// The shown clips, drawn as the rows in view and the row with the focus.
function ClipRows(props: {
  shown: SfxClipStatus[];
  playing: string | null;
  adding: ReadonlySet<string>;
  onToggle: (clip: SfxClipStatus) => void;
  onRemove: (clip: SfxClipStatus) => void;
}) {
  const count = props.shown.length;
  const { list, range, rowHeight, measure } = useRowsInView(count, ROW_HEIGHT);
  const [focused, setFocused] = useState<number | null>(null);
  const [, redraw] = useState(0);
  // The row and control that a key asked for, focused once that row is drawn.
  const wanted = useRef<{ row: number; control: string } | null>(null);
  const keep = focused !== null && focused < count ? focused : null;
  const rows = drawnRows(range, keep, count);

  useLayoutEffect(() => {
    const want = wanted.current;
    if (!want || !list.current) return;
    const row = list.current.querySelector<HTMLElement>(`li[data-index="${want.row}"]`);
    if (!row) return;
    wanted.current = null;
    const control = row.querySelector<HTMLElement>(`.${want.control}:not([disabled])`) ?? row.querySelector<HTMLElement>('button');
    row.scrollIntoView?.({ block: 'nearest' });
    control?.focus({ preventScroll: true });
  });

  const rowOf = (target: EventTarget | null) => {
    const row = (target as HTMLElement | null)?.closest?.('li[data-index]');
    return row ? Number(row.getAttribute('data-index')) : null;
  };

  const onKeyDown = (e: KeyboardEvent) => {
    const from = rowOf(e.target);
    if (from === null || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    const scroller = list.current ? scrollingAncestor(list.current) : null;
    const pageRows = Math.floor((scroller?.clientHeight ?? window.innerHeight) / rowHeight) - 1;
    const to = rowForKey(e.key, from, count, pageRows);
    if (to === null) return;
    e.preventDefault();
    if (to === from) return;
    const control = (e.target as HTMLElement).classList.contains('sfx-remove') ? 'sfx-remove' : 'sfx-play';
    wanted.current = { row: to, control };
    // Draw the row (it stays drawn while it holds the focus), then focus it.
    setFocused(to);
    redraw((n) => n + 1);
  };

  const seen = new Set<string>();
  return (
    <ul
      ref={(e) => {
        list.current = e;
      }}
      class="sfx-list sfx-rows"
      role="list"
      aria-label={translate('sectionSounds')}
      style={{ height: `${count * rowHeight}px` }}
      onKeyDown={onKeyDown}
      onFocusIn={(e) => setFocused(rowOf(e.target))}
      onFocusOut={(e) => {
        if (!list.current?.contains(e.relatedTarget as Node | null)) setFocused(null);
      }}
    >
      {rows.map((i, n) => {
        const clip = props.shown[i];
        // A list that names one id twice still draws each row of its own.
        const key = seen.has(clip.id) ? `${clip.id}#${i}` : clip.id;
        seen.add(clip.id);
        return (
          <ClipRow
            key={key}
            clip={clip}
            index={i}
            count={count}
            rowHeight={rowHeight}
            playing={props.playing === clip.id}
            adding={props.adding.has(clip.id)}
            onToggle={props.onToggle}
            onRemove={props.onRemove}
            measure={n === 0 ? measure : undefined}
          />
        );
      })}
    </ul>
  );
}

export function SoundsList(props: {
  shown: SfxClipStatus[];
  categories: string[];
  search: string;
  onSearch: (search: string) => void;
  category: string;
  onCategory: (category: string) => void;
  playing: string | null;
  // The ids of sounds being added, whose rows show before they can be played or removed.
  adding?: ReadonlySet<string>;
  onToggle: (clip: SfxClipStatus) => void;
  onRemove: (clip: SfxClipStatus) => void;
}) {
  const { search, category, shown } = props;
  return (
    <>
      <div class="sfx-filters">
        <label class="sfx-search">
          <SearchIcon size={16} />
          <input
            type="search"
            value={search}
            placeholder={translate('sfxSearch')}
            aria-label={translate('sfxSearch')}
            onInput={(e) => props.onSearch((e.target as HTMLInputElement).value)}
          />
        </label>
        <select
          aria-label={translate('sfxCategory')}
          value={category}
          onChange={(e) => props.onCategory((e.target as HTMLSelectElement).value)}
        >
          {props.categories.map((c) => (
            <option key={c} value={c} selected={c === category}>
              {c === 'All' ? translate('sfxAll') : translateBackendText(c)}
            </option>
          ))}
        </select>
      </div>
      {shown.length === 0 ? (
        <ul class="sfx-list">
          <li class="muted">{translate('sfxNoMatch')}</li>
        </ul>
      ) : (
        <ClipRows shown={shown} playing={props.playing} adding={props.adding ?? NONE} onToggle={props.onToggle} onRemove={props.onRemove} />
      )}
    </>
  );
}

const NONE: ReadonlySet<string> = new Set();
