// Rest benchmark: the processor time of the application at rest, its window hidden, a still
// project open (a composition whose timeline plays but changes nothing), against another build
// of the application doing the same. Both are started plainly (no WebDriver, which throttles
// rendering), each with its own home holding the same project, at the same time on one screen,
// and read in the same windows of time; the round is repeated GD_ROUNDS times (6), each round
// starting the two in the other order. Between the two, what differs is what the builds do while
// nothing happens: the page watch's reads, its questions to the page, the timers.
//
// Prints each side's share of one core (all its processes together), median with quartiles over
// every window of every round, and the quartiles of the paired ratios.
//   GD_APP=build/src/shell/gtk/glimmerdeck GD_BASELINE_APP=<another build's glimmerdeck> \
//   xvfb-run -a -s "-screen 0 2800x900x24" dbus-run-session -- node bench/shell/rest_bench.mjs
// Both must come from builds with GD_TEST_HOOKS=ON (the project is made through WebDriver
// before the measured starts). GD_SECONDS (60) and GD_WINDOW_S (10) set each round's length and
// its windows; GD_SETTLE_S (30) the time given to start and load before the window is hidden.
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, readlinkSync, realpathSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installStandInTools, invoke, openApp, privateHome } from '../../tests/e2e/harness.mjs';
import { tree } from './proc.mjs';
import { pairRow } from './spread.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const APP = process.env.GD_APP;
const BASELINE = process.env.GD_BASELINE_APP;
if (!APP || !BASELINE) throw new Error('set GD_APP and GD_BASELINE_APP');
const ROUNDS = Number(process.env.GD_ROUNDS || 6);
const SECONDS = Number(process.env.GD_SECONDS || 60);
const WINDOW_S = Number(process.env.GD_WINDOW_S || 10);
const SETTLE_S = Number(process.env.GD_SETTLE_S || 30);
const TICKS_PER_S = 100;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const moving = readFileSync(join(root, 'tests', 'e2e', 'fixtures', 'compositions', 'good.html'), 'utf8');
// The same document, whose one tween only waits: nothing on screen changes while it plays.
const still = moving.replace("tl.to('.box', { x: 900, rotation: 180, duration: 2, ease: 'none' });", "tl.to('.box', { duration: 2 });");
if (still === moving) throw new Error('the still composition could not be made');

// Processor ticks (user + system) of a process and all its descendants.
function ticks(pid) {
  let sum = 0;
  for (const p of tree(pid)) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      sum += Number(f[11]) + Number(f[12]);
    } catch {
      // Ended since the listing.
    }
  }
  return sum;
}

// A home with the still project, made by `binary`, and the stand-in engine and agent.
async function prepare(binary) {
  const home = privateHome();
  const probe = await openApp(home, { binary });
  const d = probe.driver;
  const engineVersion = JSON.parse((await invoke(d, 'deps_status')).ok).engineExpected;
  const created = JSON.parse((await invoke(d, 'project_create')).ok);
  const loaded = JSON.parse((await invoke(d, 'project_load', { id: created.id })).ok);
  await probe.close();
  installStandInTools(home, engineVersion);
  writeFileSync(join(loaded.dir, 'index.html'), still);
  const env = { ...home.env };
  delete env.GLIMMERDECK_TEST_HOOKS;
  delete env.GLIMMERDECK_TEST_LOG;
  return { home, env, binary };
}

// The application's process below `root` (its session bus's launcher).
function appBelow(root, binary) {
  const exe = realpathSync(binary);
  return tree(root).find((p) => {
    try {
      return readlinkSync(`/proc/${p}/exe`) === exe;
    } catch {
      return false;
    }
  });
}

// Hides the windows of process `pid` (unmapped, as a window on another workspace or minimized).
function hide(pid) {
  const ids = execFileSync('xdotool', ['search', '--pid', String(pid)], { encoding: 'utf8' })
    .split('\n')
    .filter(Boolean);
  for (const id of ids) {
    try {
      execFileSync('xdotool', ['windowunmap', id]);
    } catch {
      // A window that went meanwhile.
    }
  }
  return ids.length;
}

const sides = [await prepare(APP), await prepare(BASELINE)];
const shares = [[], []];
const windows = SECONDS / WINDOW_S;
for (let round = 0; round < ROUNDS; round++) {
  const order = round % 2 ? [1, 0] : [0, 1];
  const procs = [];
  let apps = [];
  // Each on a session bus of its own: on one bus, the second would hand its start to the first.
  for (const i of order) procs[i] = spawn('dbus-run-session', ['--', sides[i].binary], { env: sides[i].env, stdio: 'ignore' });
  try {
    await sleep(SETTLE_S * 1000);
    apps = procs.map((p, i) => appBelow(p.pid, sides[i].binary));
    for (const pid of apps) if (!pid || !hide(pid)) throw new Error('no window to hide');
    await sleep(5000);
    let before = procs.map((p) => ticks(p.pid));
    let t0 = performance.now();
    for (let w = 0; w < windows; w++) {
      await sleep(WINDOW_S * 1000);
      const now = procs.map((p) => ticks(p.pid));
      const t1 = performance.now();
      const s = (t1 - t0) / 1000;
      for (const i of [0, 1]) shares[i].push(((now[i] - before[i]) / TICKS_PER_S / s) * 100);
      [before, t0] = [now, t1];
    }
    const row = (xs) =>
      xs
        .slice(-windows)
        .map((x) => x.toFixed(2))
        .join(' ');
    console.log(`round ${round + 1}: app ${row(shares[0])} | baseline ${row(shares[1])}`);
  } finally {
    // The application ends as the user quits it; its session bus then goes with it.
    for (const pid of apps) if (pid) process.kill(pid, 'SIGTERM');
    await sleep(3000);
    for (const p of procs) p.kill('SIGTERM');
    await sleep(1000);
  }
}
console.log(pairRow('% of one core at rest, window hidden', shares[0], shares[1]));
for (const side of sides) await side.home.remove();
