// The chat's small rules: activity lists without neighbouring repeats, the live text cut into
// parts, when the composer sends, and which notices offer a report.
import type { ChatEntry } from '../../bridge/records';

// Drops a label equal to the one just before it; a label may come back later.
export function dedupeActivity(labels: readonly string[]): string[] {
  return labels.filter((label, i) => i === 0 || labels[i - 1] !== label);
}

// The live text cut into parts of up to `paragraphs` paragraphs, each drawn as a block of its
// own so that a new paragraph lays out only the last part. A cut falls between the two line
// breaks that part paragraphs: the first ends the part before, the second starts the next one,
// so the parts joined are the text and, with line breaks kept, show its lines.
export function textParts(text: string, paragraphs: number): string[] {
  const pieces = text.split('\n\n');
  const parts: string[] = [];
  for (let start = 0; start < pieces.length; start += paragraphs) {
    const end = Math.min(start + paragraphs, pieces.length);
    const body = pieces.slice(start, end).join('\n\n');
    parts.push((start > 0 ? '\n' : '') + body + (end < pieces.length ? '\n' : ''));
  }
  return parts;
}

export interface ComposerState {
  text: string;
  attachments: readonly string[];
  live: boolean;
  installed: boolean;
}

const hasContent = (s: ComposerState) => s.text.trim() !== '' || s.attachments.length > 0;

// Whether the send button can be pressed.
export const sendEnabled = (s: ComposerState) => hasContent(s) && s.installed;

// Whether submitting the composer sends (otherwise nothing happens and the text stays).
export const submitSends = (s: ComposerState) => hasContent(s) && !s.live && s.installed;

// A notice's text in parts, those between a pair of backticks marked as code: the native side
// writes a command for the user to run that way ("run `codex login`"). A backtick without its
// pair, and an empty pair, stay as they are.
export function codeParts(text: string): { text: string; code: boolean }[] {
  const pieces = text.split('`');
  const parts: { text: string; code: boolean }[] = [];
  let plain = pieces[0];
  let i = 1;
  for (; i + 1 < pieces.length; i += 2) {
    if (pieces[i] === '') {
      plain += `\`\`${pieces[i + 1]}`;
      continue;
    }
    if (plain !== '') parts.push({ text: plain, code: false });
    parts.push({ text: pieces[i], code: true });
    plain = pieces[i + 1];
  }
  if (i < pieces.length) plain += `\`${pieces[i]}`;
  if (plain !== '') parts.push({ text: plain, code: false });
  return parts;
}

// Every notice offers a report except the one a stopped turn leaves.
export const offersReport = (entry: Pick<ChatEntry, 'kind' | 'text'>) => entry.kind === 'notice' && entry.text !== 'Stopped.';
