// A long chat history in the stored layout of chat.json (two-space pretty JSON, no final line
// break): turns of a user's prompt and an agent's long answer with code blocks and an activity
// list, now and then a notice, until the file has exactly the size asked for. Its first entry's
// text starts with FIRST_TEXT, its last entry's with LAST_TEXT.
import { randomUUID } from 'node:crypto';
import { writeFileSync } from 'node:fs';

export const FIRST_TEXT = 'The first entry of the long chat.';
export const LAST_TEXT = 'The last entry of the long chat.';
// The largest chat.json the application reads.
export const CHAT_LIMIT = 64_000_000;

const CODE = [
  '```js',
  "const tl = gsap.timeline({ defaults: { ease: 'power2.out' } });",
  "tl.from('.title', { y: 40, opacity: 0, duration: 0.6 })",
  "  .to('.badge', { scale: 1.2, yoyo: true, repeat: 1 }, '<0.2');",
  "window.__timelines['main'] = tl;",
  '```',
].join('\n');
const PARAGRAPH =
  'I rebuilt the scene so that the title rises in over the gradient and the badge pulses once it has landed; the timing follows the beat you described.';

// One entry as the file writes it: indented two spaces inside the array.
const stored = (entry) => JSON.stringify(entry, null, 2).replace(/^/gm, '  ');

function turn(n, at, answerBytes) {
  const user = {
    id: randomUUID(),
    kind: 'user',
    text: `${n === 0 ? `${FIRST_TEXT} ` : ''}Turn ${n}: make the title bigger and add a pulse.`,
    activity: [],
    at,
  };
  const parts = [];
  let size = 0;
  for (let p = 0; size < answerBytes; p++) {
    const part = p % 3 === 2 ? CODE : `${PARAGRAPH} (${n}.${p})`;
    parts.push(part);
    size += part.length + 2;
  }
  const activity = Array.from({ length: 12 }, (_, i) => (i % 4 === 3 ? 'Checked the composition' : `Edited scene-${i}.html`));
  const answer = { id: randomUUID(), kind: 'assistant', text: parts.join('\n\n'), activity, at: at + 1 };
  const entries = [user, answer];
  if (n % 25 === 24) entries.push({ id: randomUUID(), kind: 'notice', text: 'Stopped.', activity: [], at: at + 2 });
  return entries;
}

// The text of a chat.json of exactly `bytes` bytes (at least a few kilobytes), with answers of
// about `answerBytes` each.
export function longChatText(bytes, answerBytes = 12_000) {
  const pieces = [];
  let total = 4; // "[\n" and "\n]"
  const at = Date.UTC(2026, 0, 1);
  for (let n = 0; ; n++) {
    const entries = turn(n, at + n * 60_000, answerBytes);
    const texts = entries.map(stored);
    const size = texts.reduce((s, t) => s + t.length + 2, 0);
    // Room is left for the last entry.
    if (total + size + answerBytes + 400 > bytes) break;
    pieces.push(...texts);
    total += size;
  }
  const last = { id: randomUUID(), kind: 'assistant', text: LAST_TEXT, activity: ['Built your video'], at: Date.now() };
  const bare = stored(last).length;
  last.text += ' ' + 'z'.repeat(Math.max(0, bytes - total - bare - 1));
  pieces.push(stored(last));
  const text = `[\n${pieces.join(',\n')}\n]`;
  if (Buffer.byteLength(text) !== bytes) throw new Error(`the chat came to ${Buffer.byteLength(text)} bytes, not ${bytes}`);
  return text;
}

export function writeLongChat(path, bytes, answerBytes) {
  writeFileSync(path, longChatText(bytes, answerBytes));
}
