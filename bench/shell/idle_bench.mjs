// Idle benchmark: the processor time of the real application with a project open, started plainly
// (no WebDriver, which throttles rendering), beside a bare WebKitGTK window holding the same
// composition with GSAP and the HyperFrames runtime in a sandboxed frame scaled to the same size,
// driven with the messages the preview's player sends its runtime. Both run at once on one wide
// screen and are read in the same windows of time, for three states:
//   paused  the application's preview paused with its play button; the bare frame never plays;
//   still   a composition whose timeline changes nothing, playing in both;
//   moving  a composition that moves, playing in both.
// Prints, per state, each side's share of one core (all its processes together) over windows of
// GD_WINDOW_S seconds (5) for GD_SECONDS (60), as quartiles, and the ratio application / bare.
//   GD_APP=build/src/shell/gtk/glimmerdeck GD_BARE_FRAME=build/bench/shell/bare_frame \
//   xvfb-run -a -s "-screen 0 2800x900x24" dbus-run-session -- node bench/shell/idle_bench.mjs [states...]
// The application must come from a build with GD_TEST_HOOKS=ON (the project is made through
// WebDriver before the measured start).
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installStandInTools, invoke, openApp, privateHome } from '../../tests/e2e/harness.mjs';
import { tree } from './proc.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const APP = process.env.GD_APP;
const BARE = process.env.GD_BARE_FRAME;
if (!APP || !BARE) throw new Error('set GD_APP and GD_BARE_FRAME');
const SECONDS = Number(process.env.GD_SECONDS || 60);
const WINDOW_S = Number(process.env.GD_WINDOW_S || 5);
// Time for the window to start and the first load to finish on a busy machine.
const SETTLE_S = Number(process.env.GD_SETTLE_S || 30);
const STATES = process.argv.slice(2).length ? process.argv.slice(2) : ['paused', 'still', 'moving'];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const TICKS_PER_S = 100;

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
      // The process ended since the listing: it adds nothing more.
    }
  }
  return sum;
}

const quartiles = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.round(q * (s.length - 1)))];
  return [at(0.25), at(0.5), at(0.75)];
};
const fmt = ([a, b, c], digits = 1) => `${b.toFixed(digits)} [${a.toFixed(digits)}, ${c.toFixed(digits)}]`;

// A home with one project, the stand-in engine and agent (so the setup screen stays away), and
// where the preview sits on screen.
async function prepare() {
  const home = privateHome();
  const probe = await openApp(home);
  const d = probe.driver;
  const engineVersion = JSON.parse((await invoke(d, 'deps_status')).ok).engineExpected;
  const created = JSON.parse((await invoke(d, 'project_create')).ok);
  const loaded = JSON.parse((await invoke(d, 'project_load', { id: created.id })).ok);
  installStandInTools(home, engineVersion);
  writeFileSync(join(loaded.dir, 'index.html'), moving);
  await d.executeScript('location.reload()');
  let stage = null;
  for (let i = 0; i < 600 && !stage; i++) {
    await sleep(100);
    stage = await d
      .executeScript(
        `const s = document.querySelector('.preview-stage');
      if (!s || !document.querySelector('.studio')) return null;
      const r = s.getBoundingClientRect();
      // The preview takes the composition's own aspect (landscape) once it has loaded.
      return r.width > r.height ? { x: r.left, y: r.top, w: r.width, h: r.height, top: window.outerHeight - window.innerHeight } : null;`,
      )
      .catch(() => null);
  }
  await probe.close();
  if (!stage) throw new Error('the preview did not show');
  return { home, dir: loaded.dir, stage };
}

const { home, dir, stage } = await prepare();
const env = { ...home.env };
delete env.GLIMMERDECK_TEST_HOOKS;
delete env.GLIMMERDECK_TEST_LOG;
const work = join(home.dir, 'bare');
mkdirSync(work, { recursive: true });
const modules = join(root, 'web', 'runtime', 'node_modules');
const gsap = readFileSync(join(modules, 'gsap', 'dist', 'gsap.min.js'), 'utf8');
const runtime = readFileSync(join(modules, 'hyperframes', 'dist', 'hyperframe.runtime.iife.js'), 'utf8');
const inline = (text) => `<script>${text.replace(/<\/script/gi, '<\\/script')}</script>`;
// The composition's own size, which the bare frame scales down to the preview's.
const size = /data-width="(\d+)" data-height="(\d+)"/.exec(moving);
if (!size) throw new Error('the composition names no size');

const results = [];
for (const state of STATES) {
  const html = state === 'still' ? still : moving;
  writeFileSync(join(dir, 'index.html'), html);
  const doc = html.replace(/<head\b[^>]*>/i, (head) => head + inline(gsap) + inline(runtime));
  const docFile = join(work, `${state}.html`);
  writeFileSync(docFile, doc);

  const app = spawn(APP, [], { env, stdio: 'ignore' });
  const box = [Math.round(stage.w), Math.round(stage.h), size[1], size[2]].map(String);
  const bare = spawn(BARE, ['--show', docFile, ...box, state === 'paused' ? 'pause' : 'play'], {
    env,
    stdio: 'ignore',
  });
  try {
    await sleep(SETTLE_S * 1000);
    if (state === 'paused') {
      // The player's play button sits at the bottom left of the preview; its controls show
      // while the pointer is over the preview.
      const x = Math.round(stage.x + 35);
      const y = Math.round(stage.y + stage.top + stage.h - 28);
      execFileSync('xdotool', ['mousemove', String(x), String(y)]);
      await sleep(500);
      execFileSync('xdotool', ['click', '1']);
      execFileSync('xdotool', ['mousemove', '2790', '890']);
      await sleep(3000);
    }
    const appShares = [];
    const bareShares = [];
    let a0 = ticks(app.pid);
    let b0 = ticks(bare.pid);
    let t0 = performance.now();
    for (let i = 0; i < SECONDS / WINDOW_S; i++) {
      await sleep(WINDOW_S * 1000);
      const a1 = ticks(app.pid);
      const b1 = ticks(bare.pid);
      const t1 = performance.now();
      const s = (t1 - t0) / 1000;
      appShares.push(((a1 - a0) / TICKS_PER_S / s) * 100);
      bareShares.push(((b1 - b0) / TICKS_PER_S / s) * 100);
      [a0, b0, t0] = [a1, b1, t1];
    }
    const ratios = appShares.map((a, i) => a / Math.max(bareShares[i], 0.1));
    results.push({ state, app: quartiles(appShares), bare: quartiles(bareShares), ratio: quartiles(ratios) });
    console.log(
      `${state.padEnd(7)} % of one core, median [q1, q3] of ${appShares.length} windows of ${WINDOW_S} s: ` +
        `app ${fmt(quartiles(appShares))}  bare ${fmt(quartiles(bareShares))}  ratio ${fmt(quartiles(ratios), 2)}`,
    );
  } finally {
    app.kill('SIGTERM');
    bare.kill('SIGTERM');
    await sleep(2000);
  }
}
rmSync(work, { recursive: true, force: true });
await home.remove();
