// Project switch benchmark: the time from a click on a project in the sidebar until its preview
// plays, and the memory of the web process over many switches, in the real application started
// plainly (no WebDriver, which throttles rendering), against the same application playing every
// project in one reused runtime frame (the page's one-frame baseline, chosen by a local-storage
// key that only this benchmark sets).
//
// Two windows side by side on a wide screen, each in its own session bus and home with the same
// projects: the application as it is (left) and the baseline (right). The switches alternate
// between them one by one, which goes first alternating, each window going round its projects.
// A click is an X pointer click on the project's name; "plays" is the moment its composition,
// once its timeline runs, asks for a small file of its own folder, which a watcher of the
// folders reports as the file is opened. After each switch the window is left alone for
// GD_SETTLE_MS (1500), as a user watches the preview they opened.
//
// Prints each side's switch time (median and quartiles) with the quartiles of the paired ratios
// (application / one frame), and the web processes' resident memory after the first load and
// every 20 switches, with the growth per switch over the last half.
//   GD_APP=build/src/shell/gtk/glimmerdeck GD_FILE_OPENS=build/bench/shell/file_opens \
//   xvfb-run -a -s "-screen 0 2800x900x24" dbus-run-session -- node bench/shell/switch_bench.mjs [switches]
// The application must come from a build with GD_TEST_HOOKS=ON (the projects are made, and the
// pointer calibrated, through WebDriver before the measured starts).
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, readlinkSync, realpathSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { findVisibleWindow, invoke, openApp, privateHome, scaled, waitFor } from '../../tests/e2e/harness.mjs';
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
const WIDTH = 1400;
const HEIGHT = 900;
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
      `(function beacon() {
    if (tl.time() > 0) new Image().src = 'beacon.gif?' + Date.now();
    else requestAnimationFrame(beacon);
  })();
  window.__timelines['`,
    );
  if (!text.includes('beacon') || !text.includes(`data-composition-id="${id}"`)) throw new Error('the composition could not be made');
  return text;
}

const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();

// The application's window, sized and placed where its side of the screen is.
async function place(window, x) {
  xdotool('windowsize', '--sync', window, WIDTH, HEIGHT);
  xdotool('windowmove', '--sync', window, x, 0);
  await sleep(500);
}

// A home with the projects, the stand-in engine and agent (so the setup screen stays away), and
// the screen position of each project's name in the sidebar of a window placed at `x`.
async function prepare(oneFrame, x) {
  const home = privateHome();
  const probe = await openApp(home);
  const d = probe.driver;
  try {
    const engineVersion = JSON.parse((await invoke(d, 'deps_status')).ok).engineExpected;
    const engine = join(home.dataDir, 'engine', 'node_modules', 'hyperframes');
    mkdirSync(join(engine, 'bin'), { recursive: true });
    writeFileSync(join(engine, 'package.json'), JSON.stringify({ name: 'hyperframes', version: engineVersion }));
    writeFileSync(join(engine, 'bin', 'hyperframes.mjs'), '');
    const bin = join(home.env.HOME, '.local', 'bin');
    mkdirSync(bin, { recursive: true });
    writeFileSync(join(bin, 'claude'), '#!/bin/sh\necho "2.1.0 (Claude Code)"\n', { mode: 0o755 });
    const projects = [];
    for (let n = 0; n < PROJECTS; n++) {
      const created = JSON.parse((await invoke(d, 'project_create')).ok);
      const loaded = JSON.parse((await invoke(d, 'project_load', { id: created.id })).ok);
      writeFileSync(join(loaded.dir, 'beacon.gif'), GIF);
      writeFileSync(join(loaded.dir, 'index.html'), composition(n));
      projects.push({ id: created.id, dir: loaded.dir });
    }
    await d.executeScript(`localStorage.setItem(arguments[0], arguments[1]); location.reload();`, ONE_FRAME_KEY, oneFrame ? '1' : '0');
    await waitFor(
      () => d.executeScript(`return document.querySelectorAll('.studio .project-item').length === arguments[0]`, PROJECTS),
      'the studio',
    );
    await place(await waitFor(() => findVisibleWindow('Glimmerdeck'), 'the window'), x);
    // Where the page's origin lies on the screen: the pointer moved to a known place, read back.
    await d.executeScript(`window.__pointer = null;
      addEventListener('mousemove', (e) => (window.__pointer = [e.clientX, e.clientY]), true);`);
    const at = [x + 700, 450];
    xdotool('mousemove', ...at);
    const client = await waitFor(() => d.executeScript('return window.__pointer'), 'the pointer');
    const offset = [at[0] - client[0], at[1] - client[1]];
    for (const p of projects) {
      const r = await d.executeScript(
        `const r = document.querySelector('.project-item[data-project="' + arguments[0] + '"] .project-name').getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2];`,
        p.id,
      );
      p.click = [Math.round(r[0] + offset[0]), Math.round(r[1] + offset[1])];
    }
    return { home, projects, oneFrame, x };
  } finally {
    await probe.close();
  }
}

// The application started as a user starts it, in a session bus of its own (a second one on the
// same bus would hand over to the first), with a watcher on its projects' folders.
async function start(side) {
  const env = { ...side.home.env };
  delete env.GLIMMERDECK_TEST_HOOKS;
  delete env.GLIMMERDECK_TEST_LOG;
  const bus = spawn('dbus-run-session', ['--', APP], { env, stdio: 'ignore' });
  const exe = realpathSync(APP);
  const appPid = await waitFor(
    () =>
      tree(bus.pid).find((p) => {
        try {
          return readlinkSync(`/proc/${p}/exe`) === exe;
        } catch {
          return false;
        }
      }),
    'the application process',
  );
  const watcher = spawn(
    WATCHER,
    side.projects.map((p) => p.dir),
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
  const window = await waitFor(() => {
    try {
      return xdotool('search', '--onlyvisible', '--pid', appPid, '--name', '^Glimmerdeck$').split('\n').at(-1) || null;
    } catch {
      return null;
    }
  }, 'the window');
  await place(window, side.x);
  const webProcesses = () =>
    tree(appPid).filter((p) => {
      try {
        return readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces');
      } catch {
        return false;
      }
    });
  const memoryMiB = () => webProcesses().reduce((s, p) => s + rssKiB(p), 0) / 1024;
  return { ...side, appPid, bus, watcher, opened, memoryMiB };
}

// The time from the click on project `n` until its composition plays.
async function switchTo(side, n) {
  const from = side.opened.length;
  const [x, y] = side.projects[n].click;
  xdotool('mousemove', x, y, 'click', 1);
  const clicked = performance.now();
  const seen = await waitFor(() => side.opened.slice(from).find((o) => o.project === n), `project ${n} playing`, 60000);
  return seen.at - clicked;
}

const sides = [await prepare(false, 0), await prepare(true, WIDTH)];
const running = [];
try {
  for (const side of sides) running.push(await start(side));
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
    if (k % 20 === 0 || k === SWITCHES) note(k);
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
  for (const side of running) {
    side.watcher.kill('SIGTERM');
    // Its session bus ends with it.
    process.kill(side.appPid, 'SIGTERM');
  }
  await sleep(2000);
  for (const side of sides) await side.home.remove();
}
