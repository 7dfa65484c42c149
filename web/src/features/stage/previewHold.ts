// Previews held after the page ended while their composition ran: a composition that hangs the
// page, eats its memory or crashes it would do it again as soon as it plays, and the page would
// keep ending. So that project stays paused, across reloads and starts. The user may play it
// again, and its composition may change (the agent fixed it): either plays it on trial, and the
// hold ends only once it has played a while without the page ending (see trialMs). Until then
// every start opens it held. Kept in local storage by project id, with a fingerprint of the
// composition seen when it was held.
import type { ProjectFiles } from '../../bridge/records';
import { readStored, writeStored } from '../../storage/storage';
import { hashTexts } from './textHash';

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

// How long a composition on trial plays without the page ending before its hold ends: at least
// TRIAL_MS, and one whole pass of its timeline when that is longer (what ends the page may come
// as it loops), up to LONGEST_TRIAL_MS.
export const TRIAL_MS = 10_000;
export const LONGEST_TRIAL_MS = 120_000;

export function trialMs(durationSeconds: number): number {
  const pass = Number.isFinite(durationSeconds) ? durationSeconds * 1000 + 1000 : 0;
  return Math.min(LONGEST_TRIAL_MS, Math.max(TRIAL_MS, pass));
}

// The GSAP copy the application itself writes into a project as `gsap.min.js` (where the
// project has none), fingerprinted by the page's build: that file appearing is no change of the
// composition by the user or the agent.
declare const __GD_GSAP_COPY__: string;
export const APP_GSAP_PATH = 'gsap.min.js';

// The fingerprint of a project's composition files, their paths and texts, leaving out the
// files the application writes itself. The files, not the assembled document: that names the
// preview's address, which changes at every start.
export function fingerprintOf(files: ProjectFiles, appGsap: string = __GD_GSAP_COPY__): string {
  const texts: string[] = [];
  for (const path of Object.keys(files).sort()) {
    if (path === APP_GSAP_PATH && hashTexts([files[path]]) === appGsap) continue;
    texts.push(path, files[path]);
  }
  return hashTexts(texts);
}

// What becomes of a composition about to play: null when its project is not held; "held" for
// the held composition (the first one seen after the hold is that one and takes its
// fingerprint); "trial" for one with another fingerprint (it has changed since), which plays
// while the hold stays stored until the trial ends it.
export function holdState(projectId: string, fingerprint: string): 'held' | 'trial' | null {
  const holds = readHolds();
  const hold = holds.get(projectId);
  if (!hold) return null;
  if (hold.fingerprint === null) {
    holds.set(projectId, { ...hold, fingerprint });
    writeHolds(holds);
    return 'held';
  }
  return hold.fingerprint === fingerprint ? 'held' : 'trial';
}
