// Attachments as the chat shows them: the kind by the extension at the end of the path, the name
// after the last separator, the open dialog's filters, and the pending list without repeats.

import media from '../../../../config/media.json';

export type AttachmentKind = 'image' | 'video' | 'audio' | 'file';

// The extensions of each kind, from the file of media extensions the native build reads too.
const KINDS: Record<Exclude<AttachmentKind, 'file'>, readonly string[]> = media.attachments;

// The sixteen extensions of the open dialog's media filter.
export const MEDIA_EXTENSIONS: readonly string[] = [...KINDS.image, ...KINDS.video, ...KINDS.audio];

export function attachmentKind(path: string): AttachmentKind {
  const match = /\.([A-Za-z0-9]+)$/.exec(path);
  if (!match) return 'file';
  const ext = match[1].toLowerCase();
  for (const kind of ['image', 'video', 'audio'] as const) if (KINDS[kind].includes(ext)) return kind;
  return 'file';
}

export function attachmentName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(cut + 1);
}

// The pending list with the paths not already in it appended, in the order given.
export function addPaths(pending: readonly string[], paths: readonly string[]): string[] {
  const out = [...pending];
  for (const path of paths) if (!out.includes(path)) out.push(path);
  return out;
}
