// Shell benchmarks: start to the page's load event, memory after load, a bridge round trip and
// 1,000 channel events, for the application and for a minimal WebKitGTK window measured in the
// same run; prints medians and the ratios application / baseline. Beside them: the time from
// launch until the page has drawn its first screen, and the size of the page's script and
// stylesheet, plain and compressed as the application carries them.
//   GD_APP=build/src/shell/gtk/glimmerdeck GD_BASELINE=build/bench/shell/minimal_webview \
//   xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- node bench/shell/shell_bench.mjs [runs]
// The application must come from a build with GD_TEST_HOOKS=ON (its test log tells the load).
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, readlinkSync, realpathSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { brotliCompressSync, constants as zlibConstants, gzipSync } from 'node:zlib';
import { invoke, openApp, privateHome, waitFor } from '../../tests/e2e/harness.mjs';

const APP = process.env.GD_APP;
const BASELINE = process.env.GD_BASELINE;
const RUNS = Number(process.argv[2] || 5);
if (!APP || !BASELINE) throw new Error('set GD_APP and GD_BASELINE');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function rssKiB(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

// The process and all its descendants.
function tree(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {}
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const [pid, pp] of parent) if (pp === out[i]) out.push(pid);
  return out;
}

async function stop(child) {
  if (child.exitCode !== null) return;
  const ended = new Promise((r) => child.on('exit', r));
  child.kill('SIGTERM');
  await ended;
}

async function startApp() {
  const home = privateHome();
  const t0 = performance.now();
  const child = spawn(APP, [], { env: home.env, stdio: 'ignore' });
  await waitFor(() => home.log().includes('page-loaded'), 'the application', 120000);
  const loadMs = performance.now() - t0;
  await sleep(1000);
  const pids = tree(child.pid);
  const ui = rssKiB(child.pid);
  const total = pids.reduce((s, p) => s + rssKiB(p), 0);
  await stop(child);
  await home.remove();
  return { loadMs, ui, total };
}

async function startBaseline(runBench) {
  const t0 = performance.now();
  const child = spawn(BASELINE, [], { stdio: ['pipe', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  await waitFor(() => out.includes('page-loaded'), 'the baseline', 120000);
  const loadMs = performance.now() - t0;
  await sleep(1000);
  const ui = rssKiB(child.pid);
  const total = tree(child.pid).reduce((s, p) => s + rssKiB(p), 0);
  let result = null;
  if (runBench) {
    child.stdin.write('run\n');
    await waitFor(() => /result (.*)/.exec(out), 'the baseline result', 120000);
    result = JSON.parse(/result (.*)/.exec(out)[1]);
  }
  await stop(child);
  return { loadMs, ui, total, result };
}

async function appBridge() {
  const home = privateHome();
  const app = await openApp(home);
  try {
    await invoke(app.driver, 'settings_get');
    return await app.driver.executeAsyncScript(`
      const done = arguments[0];
      (async () => {
        const gd = window.__GD__;
        for (let i = 0; i < 20; i++) await gd.invoke('settings_get', {});
        let t0 = performance.now();
        for (let i = 0; i < 200; i++) await gd.invoke('settings_get', {});
        const roundTripMs = (performance.now() - t0) / 200;
        let seen = 0;
        const ch = gd.channel(() => seen++);
        t0 = performance.now();
        await gd.invoke('gd_test_channel', { count: '1000', onEvent: ch });
        const burst1000Ms = performance.now() - t0;
        done({ roundTripMs, burst1000Ms, seen });
      })();`);
  } finally {
    await app.close();
    await home.remove();
  }
}

// Milliseconds since the epoch at which a process started, from /proc (10 ms resolution).
function startEpochMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const boot = Number(/^btime (\d+)/m.exec(readFileSync('/proc/stat', 'utf8'))[1]);
  return boot * 1000 + (ticks * 1000) / 100;
}

// From the application's launch until its first screen (the layout after the start's three
// calls) is on screen: the page's first contentful paint, as the empty start surface paints
// nothing, else the moment the layout is first seen.
async function firstScreen() {
  const home = privateHome();
  const app = await openApp(home);
  try {
    const pid = tree(process.pid).find((p) => {
      try {
        return readlinkSync(`/proc/${p}/exe`) === realpathSync(APP);
      } catch {
        return false;
      }
    });
    if (!pid) throw new Error('the application process was not found');
    const drawnAt = await waitFor(() => app.driver.executeScript(`
      if (!document.querySelector('.workspace')) return 0;
      const paint = performance.getEntriesByName('first-contentful-paint')[0];
      return paint ? performance.timeOrigin + paint.startTime : Date.now();`), 'the first screen');
    return drawnAt - startEpochMs(pid);
  } finally {
    await app.close();
    await home.remove();
  }
}

// The page's script and stylesheet, from the build's page output beside the application.
function pageAssetSizes() {
  const dist = process.env.GD_WEB_DIST || join(dirname(APP), 'web-dist');
  const assets = join(dist, 'assets');
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const named = (re) => join(dist, re.exec(html)[1]);
  return [
    ['script', named(/<script[^>]*src="([^"]+)"/)],
    ['stylesheet', named(/<link[^>]*rel="stylesheet"[^>]*href="([^"]+)"/)],
    ...readdirSync(assets).filter((f) => /^es-.*\.js$/.test(f)).map((f) => ['Spanish texts', join(assets, f)]),
  ].map(([what, path]) => {
    const bytes = readFileSync(path);
    const brotli = brotliCompressSync(bytes, { params: { [zlibConstants.BROTLI_PARAM_QUALITY]: 11 } }).length;
    return { what, plain: bytes.length, brotli, gzip: gzipSync(bytes, { level: 9 }).length };
  });
}

const app = [], base = [];
for (let i = 0; i < RUNS; i++) {
  base.push(await startBaseline(i === RUNS - 1));
  app.push(await startApp());
}
const bridge = [];
for (let i = 0; i < 3; i++) bridge.push(await appBridge());
const baseBench = base[base.length - 1].result;

const rows = [
  ['start to load event (ms)', median(app.map((r) => r.loadMs)), median(base.map((r) => r.loadMs))],
  ['native process RSS after load (KiB)', median(app.map((r) => r.ui)), median(base.map((r) => r.ui))],
  ['all processes RSS after load (KiB)', median(app.map((r) => r.total)), median(base.map((r) => r.total))],
  ['bridge round trip (ms)', median(bridge.map((r) => r.roundTripMs)), baseBench.roundTripMs],
  ['1,000 channel events (ms)', median(bridge.map((r) => r.burst1000Ms)), baseBench.burst1000Ms],
];
console.log(`shell benchmarks, ${RUNS} starts each, medians; ratio = application / minimal window`);
for (const [name, a, b] of rows)
  console.log(`${name.padEnd(40)} app ${a.toFixed(2).padStart(10)}  baseline ${b.toFixed(2).padStart(10)}  ratio ${(a / b).toFixed(2)}`);

const screens = [];
for (let i = 0; i < RUNS; i++) screens.push(await firstScreen());
console.log(`${'launch to first screen (ms)'.padEnd(40)} app ${median(screens).toFixed(2).padStart(10)}`);
for (const { what, plain, brotli, gzip } of pageAssetSizes())
  console.log(`page ${what.padEnd(35)} plain ${String(plain).padStart(8)} B  brotli ${String(brotli).padStart(7)} B  gzip ${String(gzip).padStart(7)} B`);
