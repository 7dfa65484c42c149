// Previews held after the page ended while they were open: a composition that hangs the page,
// eats its memory or crashes it would do it again as soon as it plays, and the page would keep
// ending. So the project that was open stays paused, across reloads and starts, until the user
// plays it again or its composition changes (the agent fixed it). Kept in local storage by
// project id, with a fingerprint of the composition seen when it was held.
import type { ProjectFiles } from '../../bridge/records';
import { readStored, writeStored } from '../../storage/storage';

export const HELD_PREVIEWS_KEY = 'glimmerdeck-held-previews';

export type HoldReason = 'unresponsive' | 'memory' | 'crashed';

export interface Hold {
  reason: HoldReason;
  // The held composition's fingerprint, taken when its files are first seen after the hold;
  // null until then.
  fingerprint: string | null;
}

// Holds beyond this many (the oldest first) are let go, so the stored value stays small.
const MOST_HOLDS = 50;

const REASONS: readonly string[] = ['unresponsive', 'memory', 'crashed'];

function readHolds(): Map<string, Hold> {
  const holds = new Map<string, Hold>();
  try {
    const stored: unknown = JSON.parse(readStored(HELD_PREVIEWS_KEY) ?? '{}');
    if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return holds;
    for (const [id, value] of Object.entries(stored)) {
      const hold = value as Partial<Hold> | null;
      if (!hold || typeof hold.reason !== 'string' || !REASONS.includes(hold.reason)) continue;
      holds.set(id, { reason: hold.reason as HoldReason, fingerprint: typeof hold.fingerprint === 'string' ? hold.fingerprint : null });
    }
  } catch {
    // Damaged by hand: nothing is held.
  }
  return holds;
}

function writeHolds(holds: Map<string, Hold>): void {
  const entries = [...holds].slice(-MOST_HOLDS);
  writeStored(HELD_PREVIEWS_KEY, JSON.stringify(Object.fromEntries(entries)));
}

export function heldPreview(projectId: string): Hold | null {
  return readHolds().get(projectId) ?? null;
}

// Holds the project's preview (again, with a fingerprint to take afresh).
export function holdPreview(projectId: string, reason: HoldReason): void {
  const holds = readHolds();
  holds.delete(projectId);
  holds.set(projectId, { reason, fingerprint: null });
  writeHolds(holds);
}

export function releasePreview(projectId: string): void {
  const holds = readHolds();
  if (holds.delete(projectId)) writeHolds(holds);
}

// A short fingerprint of a project's composition files, their paths and texts (a 53-bit hash,
// in base 36). The files, not the assembled document: that names the preview's address, which
// changes at every start.
export function fingerprintOf(files: ProjectFiles): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  const add = (text: string) => {
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      h1 = Math.imul(h1 ^ c, 2654435761);
      h2 = Math.imul(h2 ^ c, 1597334677);
    }
    // One more round between texts, so that "ab" + "c" and "a" + "bc" differ.
    h1 = Math.imul(h1 ^ 0, 2654435761);
    h2 = Math.imul(h2 ^ 0, 1597334677);
  };
  for (const path of Object.keys(files).sort()) {
    add(path);
    add(files[path]);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36);
}

// Whether a composition about to play stays held: the first one seen after the hold is the held
// one and takes its fingerprint; one with another fingerprint has changed, and the hold ends.
export function staysHeld(projectId: string, fingerprint: string): boolean {
  const holds = readHolds();
  const hold = holds.get(projectId);
  if (!hold) return false;
  if (hold.fingerprint === null) {
    holds.set(projectId, { ...hold, fingerprint });
    writeHolds(holds);
    return true;
  }
  if (hold.fingerprint === fingerprint) return true;
  holds.delete(projectId);
  writeHolds(holds);
  return false;
}
