// A long chat in the log: only the entries near the view are in the document, scrolling brings
// those of the place scrolled to, the view nearing the first entry held asks for older ones,
// which come in above without moving what is shown, and a running turn is followed at the end.
import { cleanup, configure, fireEvent, render } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatEntry } from '../../bridge/records';
import type { LiveTurn } from '../../store/state';
import { ChatLog } from './ChatLog';
import { entriesInView, entryAt, entryOffsets, estimatedHeight } from './chatWindow';

configure({ asyncUtilTimeout: 10000 });

// The document has no layout here: the log is given the places a browser would measure, a view
// 600 pixels high, every entry 100 pixels high, 14 apart, the list 20 pixels down the log.
const VIEW = 600;
const ENTRY = 100;
const GAP = 14;
const TOP = 20;

const entry = (i: number): ChatEntry => ({
  id: `e${i}`,
  kind: i % 2 ? 'assistant' : 'user',
  text: `Entry ${i}\n${'x'.repeat(i % 700)}`,
  activity: i % 2 ? ['Wrote index.html'] : [],
  at: i,
});
const history = (from: number, to: number) => Array.from({ length: to - from }, (_, k) => entry(from + k));

const px = (value: string) => Number.parseFloat(value || '0');
const log = () => document.querySelector('.chat-log') as HTMLDivElement;
const list = () => document.querySelector('.chat-entries') as HTMLDivElement;

// Where an element of the log lies, as the browser would lay it out.
function layout(this: HTMLElement): DOMRect {
  const scroller = log();
  const scrollTop = scroller?.scrollTop ?? 0;
  if (this === scroller) return new DOMRect(0, 0, 400, VIEW);
  const box = list();
  if (this === box) return new DOMRect(0, TOP - scrollTop, 360, contentHeight() - 2 * TOP);
  if (box && this.parentElement === box) {
    const k = [...box.children].indexOf(this);
    return new DOMRect(0, TOP - scrollTop + px(box.style.paddingTop) + k * (ENTRY + GAP), 360, ENTRY);
  }
  return new DOMRect(0, 0, 0, 0);
}
function contentHeight() {
  const box = list();
  if (!box) return 2 * TOP;
  const n = box.children.length;
  return 2 * TOP + px(box.style.paddingTop) + px(box.style.paddingBottom) + (n > 0 ? n * ENTRY + (n - 1) * GAP : 0);
}

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(layout);
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.classList.contains('message') ? ENTRY : 0;
  });
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.classList.contains('chat-log') ? VIEW : 0;
  });
  vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.classList.contains('chat-log') ? contentHeight() : 0;
  });
  Element.prototype.scrollIntoView = vi.fn();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// The log over `entries`; which are drawn is read from their texts ("Entry {n}").
function chatLog(entries: ChatEntry[], extra: { older?: number; onOlder?: () => void; live?: LiveTurn | null } = {}) {
  const props = { entries, live: null, dir: null, agentName: 'Claude Code', installed: true, onIdea: () => {}, ...extra };
  const view = render(<ChatLog {...props} />);
  return { ...view, props };
}
const drawnTexts = () => [...list().querySelectorAll(':scope > .message p')].map((p) => /Entry (\d+)/.exec(p.textContent ?? '')?.[1]);
const scrollTo = (top: number) => {
  const max = contentHeight() - VIEW;
  log().scrollTop = Math.max(0, Math.min(max, top));
  fireEvent.scroll(log());
};
// The screen position of the entry with that number, or null when it is not drawn.
const placeOf = (n: number) => {
  const k = drawnTexts().indexOf(String(n));
  return k < 0 ? null : list().children[k].getBoundingClientRect().top;
};

describe('a long chat in the log', () => {
  it('draws only the entries near the view, at the end first, and any place scrolled to', () => {
    const entries = history(0, 5000);
    chatLog(entries);
    const drawn = drawnTexts();
    expect(drawn.length).toBeLessThan(30);
    expect(drawn.at(-1)).toBe('4999');
    expect(log().scrollTop).toBeGreaterThanOrEqual(contentHeight() - VIEW);

    // Every entry stands as its height: the first one is reached by scrolling up.
    scrollTo(0);
    expect(drawnTexts()[0]).toBe('0');
    expect(drawnTexts().length).toBeLessThan(30);
    expect(placeOf(0)).toBe(TOP);
    // A place in the middle, as a drag of the scroll bar reaches it: entries of the middle cover
    // the whole view.
    scrollTo(contentHeight() / 2);
    const middle = drawnTexts().map(Number);
    expect(middle.length).toBeLessThan(30);
    expect(middle[0]).toBeGreaterThan(1000);
    expect(middle.at(-1)).toBeLessThan(4000);
    const boxes = [...list().children].map((c) => c.getBoundingClientRect());
    expect(boxes[0].top).toBeLessThanOrEqual(0);
    expect(boxes.at(-1)!.bottom).toBeGreaterThanOrEqual(VIEW);
  });

  it('asks for older entries near the first one, and keeps the shown entry in place as they come', () => {
    const onOlder = vi.fn();
    const newest = history(3000, 3200);
    const { rerender, props } = chatLog(newest, { older: 3000, onOlder });
    // At the end, far from the first entry held: nothing asked.
    expect(onOlder).not.toHaveBeenCalled();
    scrollTo(150);
    expect(onOlder).toHaveBeenCalled();
    const shownFirst = Number(drawnTexts().find((n) => (placeOf(Number(n)) ?? -1) >= 0));
    const before = placeOf(shownFirst);

    // The piece before them comes in: the same entry stays where it was on screen.
    rerender(<ChatLog {...props} entries={[...history(2800, 3000), ...newest]} older={2800} />);
    expect(placeOf(shownFirst)).toBe(before);
    expect(drawnTexts().length).toBeLessThan(30);
    // And scrolling on up reaches the entries that came in.
    scrollTo(0);
    expect(drawnTexts()[0]).toBe('2800');
  });

  it('follows the end while a turn streams, from wherever the view was', () => {
    const entries = history(0, 2000);
    const { rerender, props } = chatLog(entries);
    scrollTo(1000);
    expect(drawnTexts()).not.toContain('1999');
    rerender(<ChatLog {...props} live={{ text: 'Working on it', activity: [] }} />);
    expect(drawnTexts()).toContain('1999');
    expect(log().scrollTop).toBeGreaterThanOrEqual(contentHeight() - VIEW);
    expect(document.querySelector('.message-live')?.textContent).toContain('Working on it');
  });
});

describe('the places of the entries', () => {
  it('stacks the heights with their gaps and finds the entries of a stretch', () => {
    const offsets = entryOffsets([100, 50, 200, 10], 10);
    expect([...offsets]).toEqual([0, 110, 170, 380, 400]);
    const cases: [number, number, { start: number; end: number }][] = [
      [0, 0, { start: 0, end: 1 }],
      [-500, 5, { start: 0, end: 1 }],
      [105, 115, { start: 0, end: 2 }],
      [169, 171, { start: 1, end: 3 }],
      [390, 9000, { start: 3, end: 4 }],
      [9000, 9999, { start: 3, end: 4 }],
    ];
    for (const [top, bottom, range] of cases) expect(entriesInView(offsets, top, bottom)).toEqual(range);
    expect(entryAt(offsets, 379.5)).toBe(2);
    expect(entriesInView(entryOffsets([], 10), 0, 100)).toEqual({ start: 0, end: 0 });
  });

  it('estimates a long text taller than a short one, and lists and attachments on top', () => {
    const short = estimatedHeight(entry(0));
    const long = estimatedHeight({ ...entry(0), text: 'x'.repeat(40_000) });
    expect(long).toBeGreaterThan(100 * short);
    expect(estimatedHeight({ ...entry(2), attachments: ['assets/a.png'] })).toBeGreaterThan(estimatedHeight(entry(2)));
    expect(estimatedHeight({ ...entry(2), activity: ['a', 'b', 'c'] })).toBeGreaterThan(estimatedHeight(entry(2)));
  });
});
