// The chat's small rules: activity lists without neighbouring repeats, the live text as the
// agent's text events join it, when the composer sends, and which notices offer a report.
import type { ChatEntry } from '../../bridge/records';

// Drops a label equal to the one just before it; a label may come back later.
export function dedupeActivity(labels: readonly string[]): string[] {
  return labels.filter((label, i) => i === 0 || labels[i - 1] !== label);
}

// The live text after one more text event.
export function joinText(current: string, next: string): string {
  return current === '' ? next : `${current}\n\n${next}`;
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

// Every notice offers a report except the one a stopped turn leaves.
export const offersReport = (entry: Pick<ChatEntry, 'kind' | 'text'>) => entry.kind === 'notice' && entry.text !== 'Stopped.';
