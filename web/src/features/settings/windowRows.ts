// Drawing a long list of rows of one height inside a scrolling ancestor: which rows are in view
// (with a margin on either side), found from where the list sits against the scroller, and the
// rows kept drawn besides them (the one holding the focus).
import { useCallback, useLayoutEffect, useRef, useState } from 'preact/hooks';

// The rows drawn beyond either edge of the view, so that Tab and a quick scroll reach a row
// that is already there.
export const ROWS_BEYOND_VIEW = 8;

export interface RowRange {
  start: number;
  end: number;
}

// The rows [start, end) that meet the part of the list between `viewTop` and `viewBottom`,
// both measured from the list's top, widened by `beyond` rows each way.
export function rowsInView(count: number, rowHeight: number, viewTop: number, viewBottom: number, beyond = ROWS_BEYOND_VIEW): RowRange {
  if (count === 0 || rowHeight <= 0) return { start: 0, end: 0 };
  const first = Math.floor(Math.max(0, viewTop) / rowHeight);
  const last = Math.ceil(Math.max(0, viewBottom) / rowHeight);
  const start = Math.min(count, Math.max(0, first - beyond));
  const end = Math.min(count, Math.max(start, last + beyond));
  return { start, end };
}

// The indices to draw: the range, and `keep` (a row with the focus) where it lies outside,
// in order; none at or past `count` (the range may still be the one of a longer list, until the
// list's new height is measured against the view).
export function drawnRows(range: RowRange, keep: number | null, count: number): number[] {
  const rows: number[] = [];
  const end = Math.min(range.end, count);
  if (keep !== null && keep < range.start && keep < count) rows.push(keep);
  for (let i = range.start; i < end; i++) rows.push(i);
  if (keep !== null && keep >= end && keep < count) rows.push(keep);
  return rows;
}

// The nearest ancestor that scrolls vertically, or null for the document itself.
export function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let e = element.parentElement; e; e = e.parentElement) {
    const overflow = getComputedStyle(e).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return e;
  }
  return null;
}

// Follows the scrolling ancestor of the list element `list` and answers the rows in view; the
// height of a row is read from a drawn row (`measure`) once one is there, `fallbackHeight` until
// then.
export function useRowsInView(count: number, fallbackHeight: number) {
  const list = useRef<HTMLElement | null>(null);
  const [rowHeight, setRowHeight] = useState(fallbackHeight);
  const [range, setRange] = useState<RowRange>(() => rowsInView(count, fallbackHeight, 0, 0));
  const height = useRef(rowHeight);
  height.current = rowHeight;
  const total = useRef(count);
  total.current = count;

  // Found once the list is in the document, not at every scroll.
  const scrollerOf = useRef<{ list: HTMLElement; scroller: HTMLElement | null } | null>(null);

  const update = useCallback(() => {
    const element = list.current;
    if (!element) return;
    if (scrollerOf.current?.list !== element) scrollerOf.current = { list: element, scroller: scrollingAncestor(element) };
    const scroller = scrollerOf.current.scroller;
    const top = element.getBoundingClientRect().top;
    const viewTop = scroller ? scroller.getBoundingClientRect().top : 0;
    const viewBottom = scroller ? viewTop + scroller.clientHeight : window.innerHeight;
    const next = rowsInView(total.current, height.current, viewTop - top, viewBottom - top);
    setRange((old) => (old.start === next.start && old.end === next.end ? old : next));
  }, []);

  // Follow the scroller and the window's size for as long as the list is there.
  useLayoutEffect(() => {
    const element = list.current;
    if (!element) return;
    const scroller = scrollingAncestor(element);
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener('scroll', update, { passive: true });
    window.addEventListener('resize', update);
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
    if (scroller) resized?.observe(scroller);
    return () => {
      target.removeEventListener('scroll', update);
      window.removeEventListener('resize', update);
      resized?.disconnect();
    };
  }, [update]);

  // A new count or row height moves the rows in view (a shorter list may have pulled the
  // scroller up).
  useLayoutEffect(update, [update, count, rowHeight]);

  // Reads the drawn rows' height from one of them.
  const measure = useCallback((row: HTMLElement | null) => {
    const h = row?.offsetHeight ?? 0;
    if (h > 0 && h !== height.current) setRowHeight(h);
  }, []);

  return { list, range, rowHeight, measure, update };
}
