// Project switch benchmark: the time from a click on a project in the sidebar until its preview
// plays, and the memory of the web process over many switches, in the real application, against
// the same application playing every project in one reused runtime frame (the page's one-frame
// baseline, chosen by a local-storage key that only this benchmark sets).
//
// Two windows, each with its own home, session bus and WebDriver session, holding the same
// projects: the application as it is and the baseline. The switches alternate between them one
// by one, which goes first alternating, each window going round its projects. A click is a
// click on the project's name in the sidebar, sent through WebDriver; "plays" is the moment the
// project's composition, once its timeline runs, asks for a small file of its own folder, which
// a watcher of the folders (file_opens) reports as the file is opened, so the end is seen
// outside the window. WebDriver throttles rendering, on both sides alike: the figures are slower
// than in a window started plainly, the ratio is what counts. After each switch the window is
// left alone for GD_SETTLE_MS (1500), as a user watches the preview they opened.
//
// Prints each side's switch time (median and quartiles) with the quartiles of the paired ratios
// (application / one frame), and the web processes' resident memory after the first load and
// every 10 switches, with the growth per switch over the last half.
//   GD_APP=build/src/shell/gtk/glimmerdeck GD_FILE_OPENS=build/bench/shell/file_opens \
//   xvfb-run -a -s "-screen 0 2800x900x24" dbus-run-session -- node bench/shell/switch_bench.mjs [switches]
// The application must come from a build with GD_TEST_HOOKS=ON.
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, readlinkSync, realpathSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installStandInTools, invoke, openApp, privateHome, scaled, waitFor } from '../../tests/e2e/harness.mjs';
import { rssKiB, tree } from './proc.mjs';
import { pairRow, quartiles } from './spread.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const APP = process.env.GD_APP;
const WATCHER = process.env.GD_FILE_OPENS;
if (!APP || !WATCHER) throw new Error('set GD_APP and GD_FILE_OPENS');
const SWITCHES = Number(process.argv[2] || 60);
const SETTLE_MS = Number(process.env.GD_SETTLE_MS || 1500);
const PROJECTS = 4;
const ONE_FRAME_KEY = 'glimmerdeck-bench-one-frame';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const GIF = Buffer.from('R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7', 'base64');

// The moving composition of the other benchmarks, one per project, which asks for "beacon.gif"
// once its timeline has started to run.
const good = readFileSync(join(root, 'tests', 'e2e', 'fixtures', 'compositions', 'good.html'), 'utf8');
function composition(n) {
  const id = `switch${n}`;
  const text = good
    .replaceAll('"good"', `"${id}"`)
    .replaceAll("'good'", `'${id}'`)
    .replace(
      "window.__timelines['",
      `const beacon = setInterval(() => {
    if (tl.time() > 0) {
      clearInterval(beacon);
      new Image().src = 'beacon.gif?' + Date.now();
    }
  }, 5);
  window.__timelines['`,
    );
  if (!text.includes('beacon') || !text.includes(`data-composition-id="${id}"`)) throw new Error('the composition could not be made');
  return text;
}

// A session bus of its own for each window: a second application on the same bus would hand
// over to the first.
function sessionBus() {
  const out = execFileSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'], { encoding: 'utf8' });
  const [address, pid] = out.trim().split('\n');
  return { address, pid: Number(pid) };
}

// The application's process: the one of this program whose home is `home`.
function applicationOf(home) {
  const exe = realpathSync(APP);
  return tree(process.pid).find((p) => {
    try {
      return (
        readlinkSync(`/proc/${p}/exe`) === exe && readFileSync(`/proc/${p}/environ`, 'utf8').split('\0').includes(`HOME=${home.env.HOME}`)
      );
    } catch {
      return false;
    }
  });
}

// A window with the projects (the stand-in engine and agent keep the setup screen away), in
// the given mode, and a watcher on the projects' folders.
async function open(oneFrame) {
  const home = privateHome();
  const bus = sessionBus();
  home.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  const app = await openApp(home);
  const d = app.driver;
  const engineVersion = JSON.parse((await invoke(d, 'deps_status')).ok).engineExpected;
  installStandInTools(home, engineVersion);
  const projects = [];
  for (let n = 0; n < PROJECTS; n++) {
    const created = JSON.parse((await invoke(d, 'project_create')).ok);
    const loaded = JSON.parse((await invoke(d, 'project_load', { id: created.id })).ok);
    writeFileSync(join(loaded.dir, 'beacon.gif'), GIF);
    writeFileSync(join(loaded.dir, 'index.html'), composition(n));
    projects.push({ id: created.id, dir: loaded.dir });
  }
  const watcher = spawn(
    WATCHER,
    projects.map((p) => p.dir),
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const opened = [];
  let out = '';
  watcher.stdout.on('data', (chunk) => {
    const now = performance.now();
    out += chunk;
    const lines = out.split('\n');
    out = lines.pop();
    for (const line of lines) {
      const m = /^(\d+) beacon\.gif$/.exec(line);
      if (m) opened.push({ project: Number(m[1]), at: now });
    }
  });
  await d.executeScript(`localStorage.setItem(arguments[0], arguments[1]); location.reload();`, ONE_FRAME_KEY, oneFrame ? '1' : '0');
  await waitFor(
    () =>
      d.executeScript(
        `return !!document.querySelector('.studio') && document.querySelectorAll('.project-item').length === arguments[0]`,
        PROJECTS,
      ),
    'the studio',
  );
  const appPid = await waitFor(() => applicationOf(home), 'the application process');
  const memoryMiB = () =>
    tree(appPid)
      .filter((p) => {
        try {
          return readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces');
        } catch {
          return false;
        }
      })
      .reduce((sum, p) => sum + rssKiB(p), 0) / 1024;
  return {
    home,
    bus,
    app,
    d,
    projects,
    watcher,
    opened,
    memoryMiB,
    async close() {
      watcher.kill('SIGTERM');
      await app.close();
      process.kill(bus.pid, 'SIGTERM');
      await home.remove();
    },
  };
}

// The time from the click on project `n` until its composition plays.
async function switchTo(side, n) {
  const from = side.opened.length;
  const clicked = performance.now();
  await side.d.executeScript(
    `document.querySelector('.project-item[data-project="' + arguments[0] + '"] .project-name').click()`,
    side.projects[n].id,
  );
  const seen = await waitFor(() => side.opened.slice(from).find((o) => o.project === n), `project ${n} playing`, 60000);
  return seen.at - clicked;
}

const running = [];
try {
  running.push(await open(false));
  running.push(await open(true));
  // The most recent project opens at start; both windows play it before the switches begin.
  for (const side of running) {
    const last = side.projects.length - 1;
    await waitFor(() => side.opened.some((o) => o.project === last), 'the first project playing', 120000);
  }
  await sleep(scaled(3000));
  const times = [[], []];
  const memory = [[], []];
  const note = (k) => running.forEach((side, i) => memory[i].push({ after: k, mib: side.memoryMiB() }));
  note(0);
  for (let k = 1; k <= SWITCHES; k++) {
    const n = (k - 1) % PROJECTS;
    const order = k % 2 === 0 ? [0, 1] : [1, 0];
    for (const i of order) {
      times[i].push(await switchTo(running[i], n));
      await sleep(SETTLE_MS);
    }
    if (k % 10 === 0 || k === SWITCHES) note(k);
  }
  console.log(`${SWITCHES} switches per side over ${PROJECTS} projects, interleaved, ${SETTLE_MS} ms watched after each`);
  console.log(pairRow('click to playing (ms)', times[0], times[1], ['app', 'one frame'], 0));
  const rows = memory[0].map(
    (m, j) =>
      `  after ${String(m.after).padStart(3)}: app ${m.mib.toFixed(1).padStart(7)} MiB  one frame ${memory[1][j].mib.toFixed(1).padStart(7)} MiB`,
  );
  console.log(`web process resident memory\n${rows.join('\n')}`);
  const slope = (ms) => {
    const half = ms.filter((m) => m.after >= SWITCHES / 2);
    const [a, b] = [half[0], half.at(-1)];
    return b.after > a.after ? (b.mib - a.mib) / (b.after - a.after) : 0;
  };
  console.log(`growth per switch over the last half: app ${slope(memory[0]).toFixed(2)} MiB  one frame ${slope(memory[1]).toFixed(2)} MiB`);
  const [q1, q2, q3] = quartiles(times[0].map((t, i) => t / times[1][i]));
  console.log(`switch ratio app / one frame: median ${q2.toFixed(2)} (quartiles ${q1.toFixed(2)}-${q3.toFixed(2)})`);
} finally {
  for (const side of running) await side.close();
}
