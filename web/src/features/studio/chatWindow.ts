// Drawing a long chat a stretch at a time: where each entry sits in the log, from the heights
// measured of the entries drawn so far and an estimate for the others, and which entries meet
// the part of the log in view.
import type { ChatEntry } from '../../bridge/records';

// The pixels drawn beyond either edge of the view, so that a quick scroll meets entries that
// are already there.
export const DRAWN_BEYOND_VIEW = 800;

// A line of an entry's text (17 pixels at a line height of 1.5), and about how many characters
// fill one in the chat's column.
const LINE = 25.5;
const CHARS_PER_LINE = 40;
// A label of the activity list, with the gap after it.
const LABEL = 28.5;
// The row of sent attachments (96-pixel thumbnails), and a notice's report button.
const ATTACHMENTS = 104;
const REPORT = 40;

const estimates = new WeakMap<ChatEntry, number>();

// About how tall an entry is drawn before it has been: its text's lines, wrapped at the column's
// width, and its attachments and activity.
export function estimatedHeight(entry: ChatEntry): number {
  const known = estimates.get(entry);
  if (known !== undefined) return known;
  const text = entry.text;
  let lines = text === '' ? 0 : 1 + Math.floor(text.length / CHARS_PER_LINE);
  for (let at = text.indexOf('\n'); at !== -1; at = text.indexOf('\n', at + 1)) lines++;
  let height = lines * LINE;
  if (entry.kind === 'user') height += 20;
  if ((entry.attachments ?? []).length > 0) height += ATTACHMENTS;
  if (entry.activity.length > 0) height += 8 + entry.activity.length * LABEL;
  if (entry.kind === 'notice') height += REPORT;
  height = Math.max(LINE, height);
  estimates.set(entry, height);
  return height;
}

// Where each entry's top lies from the top of the first, entries `gap` pixels apart: n + 1
// values, the last where an entry after them would start.
export function entryOffsets(heights: readonly number[], gap: number): Float64Array {
  const offsets = new Float64Array(heights.length + 1);
  for (let i = 0; i < heights.length; i++) offsets[i + 1] = offsets[i] + heights[i] + gap;
  return offsets;
}

// The entry that covers the point `y` (or the gap after it); the first or the last one beyond
// either end.
export function entryAt(offsets: Float64Array, y: number): number {
  const count = offsets.length - 1;
  if (count <= 0) return 0;
  let low = 0;
  let high = count - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (offsets[middle] <= y) low = middle;
    else high = middle - 1;
  }
  return low;
}

export interface EntryRange {
  start: number;
  end: number;
}

// The entries [start, end) that meet the stretch from `top` to `bottom`, both measured from the
// top of the first entry.
export function entriesInView(offsets: Float64Array, top: number, bottom: number): EntryRange {
  const count = offsets.length - 1;
  if (count <= 0) return { start: 0, end: 0 };
  const start = entryAt(offsets, top);
  const end = Math.max(start + 1, entryAt(offsets, bottom) + 1);
  return { start, end: Math.min(count, end) };
}
