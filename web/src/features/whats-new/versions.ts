// Version order and the choice of what What's new shows after an update.

// Versions compare part by part from the left; a part that is not a number,
// or a missing part, counts as 0 (so 5.1 equals 5.1.0 and 5.0.10 > 5.0.9).
export function compareVersions(a: string, b: string): number {
  const pa = a.split('.');
  const pb = b.split('.');
  const n = Math.max(pa.length, pb.length);
  for (let i = 0; i < n; i++) {
    const x = partNumber(pa[i]);
    const y = partNumber(pb[i]);
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

function partNumber(p: string | undefined): number {
  if (p === undefined || !/^\d+$/.test(p.trim())) return 0;
  return Number(p.trim());
}

export interface VersionGroup<C> {
  version: string;
  changes: C[];
}

// Groups newer than `lastSeen` and not newer than `current`, newest first.
export function groupsBetween<C>(groups: VersionGroup<C>[], lastSeen: string, current: string): VersionGroup<C>[] {
  return groups.filter((g) => compareVersions(g.version, lastSeen) > 0 && compareVersions(g.version, current) <= 0);
}

// The automatic What's new decision for version `current` and the stored
// `lastSeen` (null on a first run): what to store and which groups to show.
export function whatsNewDecision<C>(
  groups: VersionGroup<C>[],
  lastSeen: string | null,
  current: string,
): { store: string | null; show: VersionGroup<C>[] } {
  if (lastSeen !== null && compareVersions(current, lastSeen) <= 0) return { store: null, show: [] };
  if (lastSeen === null) return { store: current, show: [] };
  return { store: current, show: groupsBetween(groups, lastSeen, current) };
}
