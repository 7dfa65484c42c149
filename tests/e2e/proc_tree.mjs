// Processes as /proc shows them: the application run by a test (found by its binary and its
// private test log), everything below it by parent links, and whether a process recorded
// earlier still runs. A process is its id with its start time, so a reused id never counts.
import { readdirSync, readFileSync, readlinkSync, realpathSync } from 'node:fs';

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { state: fields[0], ppid: Number(fields[1]), start: fields[19] };
  } catch {
    return null;
  }
}

function pids() {
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map(Number);
}

export function commandLine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean).join(' ');
  } catch {
    return '';
  }
}

// The running application started from `binary` whose environment names `testLog`.
export function appProcess(binary, testLog) {
  const exe = realpathSync(binary);
  for (const pid of pids()) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== exe) continue;
      const env = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (!env.includes(`GLIMMERDECK_TEST_LOG=${testLog}`)) continue;
      const s = stat(pid);
      if (s && s.state !== 'Z') return { pid, start: s.start };
    } catch {
      // The process ended, or is not ours to read.
    }
  }
  return null;
}

// Every running process below `root`, keyed "pid:start", with its command line.
export function descendants(root) {
  const parents = new Map();
  for (const pid of pids()) {
    const s = stat(pid);
    if (s && s.state !== 'Z') parents.set(pid, s);
  }
  const found = new Map();
  for (const [pid, s] of parents) {
    for (let p = s.ppid; p > 1; p = parents.get(p)?.ppid ?? 0) {
      if (p === root) {
        found.set(`${pid}:${s.start}`, { pid, start: s.start, command: commandLine(pid) });
        break;
      }
    }
  }
  return found;
}

export function running({ pid, start }) {
  const s = stat(pid);
  return !!s && s.start === start && s.state !== 'Z';
}
