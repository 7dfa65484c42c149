// Shell benchmarks: start to the page's load event, memory once the page has settled, a bridge
// round trip and a burst of 20,000 channel events, for the application and for a minimal WebKitGTK window measured in the
// same run, the two sides' starts taking turns. Both sides are sampled alike: each start gives
// one sample of each figure (the load moment told by the file system's notice of the test log,
// the round trip as the median of 15 blocks of 100 calls, the burst as the median of 15 bursts;
// the memory once the resident size of all the side's processes has stayed within 1% for two
// seconds), and the same measuring script runs in both pages. Prints each side's median with
// its quartiles and the quartiles of the ratios application / baseline of neighbouring samples.
// A burst lasts tens of milliseconds, against a page clock of whole milliseconds. The round
// trip and the bursts are measured with both windows open at once under
// WebDriver, their blocks taking turns; the baseline's figures without WebDriver follow. The
// baseline does a call's work without the application's bridge code: its page posts a call as
// the application's page does (a JSON text with a 64-digit key, an id, the command and its
// arguments) and parses an answer as long as the application's `settings_get` answer, which
// comes through the message's own reply (the postMessage promise) from an idle callback once
// the message's handler has returned, as the application answers its calls. The same answered
// at once in the handler, and a bare message answered by script evaluation, follow for
// comparison. The baseline's channel events are the application's without its bridge code: the
// same JSON records, made on a worker thread as the application's test command makes them and
// written out, sent in batches of what each turn of the main loop found queued, as one JSON text
// handed to a page function that parses it and hands each record to the channel's handler; the
// same events sent as scripts evaluated in batches follow for comparison. Beside them: the time from launch until the page has drawn its first
// screen, and the size of the page's script and stylesheet, plain and compressed as the
// application carries them.
//   GD_APP=build/src/shell/gtk/glimmerdeck GD_BASELINE=build/bench/shell/minimal_webview \
//   xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- node bench/shell/shell_bench.mjs [runs=10]
// The application must come from a build with GD_TEST_HOOKS=ON (its test log tells the load).
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, readlinkSync, realpathSync, rmSync, watch } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { brotliCompressSync, constants as zlibConstants, gzipSync } from 'node:zlib';
import { invoke, openApp, privateHome, waitFor } from '../../tests/e2e/harness.mjs';
import { rssKiB, tree } from './proc.mjs';
import { median, pairRow, quartiles } from './spread.mjs';

const APP = process.env.GD_APP;
const BASELINE = process.env.GD_BASELINE;
const RUNS = Number(process.argv[2] || 10);
if (!APP || !BASELINE) throw new Error('set GD_APP and GD_BASELINE');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function stop(child) {
  if (child.exitCode !== null) return;
  const ended = new Promise((r) => child.on('exit', r));
  child.kill('SIGTERM');
  await ended;
}

// The moment (performance.now()) at which the test log first holds "page-loaded", taken when
// the file system tells of the change rather than by polling. Start it before the process.
function loadMoment(logPath, what) {
  let watcher, timer;
  const loaded = new Promise((resolve, reject) => {
    watcher = watch(dirname(logPath), () => {
      const at = performance.now();
      try {
        if (readFileSync(logPath, 'utf8').includes('page-loaded')) resolve(at);
      } catch {
        // The log is not written yet: the next change of the folder looks again.
      }
    });
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), 120000);
  });
  return loaded.finally(() => {
    watcher.close();
    clearTimeout(timer);
  });
}

// The page-side measuring, the same in both pages: `block(call, n)` makes n round trips one
// after the other and answers the milliseconds per trip; `burst(send, n)` answers the
// milliseconds until n channel events have arrived. A block of 100 trips lasts tens of
// milliseconds, so the page clock's coarse steps (WebKit rounds performance.now() to the
// millisecond) cost a few percent at most.
const MEASURE = `window.__measure = {
  async block(call, n) {
    const t0 = performance.now();
    for (let i = 0; i < n; i++) await call();
    return (performance.now() - t0) / n;
  },
  async burst(send, n) {
    const t0 = performance.now();
    await send(n);
    return performance.now() - t0;
  },
};`;
const BLOCKS = 15;
const CALLS = 100;
const BURSTS = 15;
const BURST = 20000;

// The resident memory of a process and of it with its descendants, read once the page has
// finished growing: every quarter second until the total has stayed within 1% for two seconds
// (at most 30 seconds).
async function settledMemory(pid) {
  const read = () => ({ ui: rssKiB(pid), total: tree(pid).reduce((s, p) => s + rssKiB(p), 0) });
  let last = read();
  let steadySince = performance.now();
  const start = steadySince;
  for (;;) {
    await sleep(250);
    const now = read();
    if (Math.abs(now.total - last.total) > last.total * 0.01) {
      last = now;
      steadySince = performance.now();
    } else if (performance.now() - steadySince >= 2000 || performance.now() - start > 30000) {
      return now;
    }
  }
}

async function startApp() {
  const home = privateHome();
  const loaded = loadMoment(home.env.GLIMMERDECK_TEST_LOG, 'the application');
  const t0 = performance.now();
  const child = spawn(APP, [], { env: home.env, stdio: 'ignore' });
  const loadMs = (await loaded) - t0;
  const { ui, total } = await settledMemory(child.pid);
  await stop(child);
  await home.remove();
  return { loadMs, ui, total };
}

async function startBaseline() {
  const dir = mkdtempSync(join(tmpdir(), 'gd-bench-'));
  const log = join(dir, 'test.log');
  const loaded = loadMoment(log, 'the baseline');
  const t0 = performance.now();
  const child = spawn(BASELINE, [], {
    env: { ...process.env, GLIMMERDECK_TEST_LOG: log, NO_AT_BRIDGE: '1' },
    stdio: ['pipe', 'pipe', 'ignore'],
  });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  const loadMs = (await loaded) - t0;
  const { ui, total } = await settledMemory(child.pid);
  // The same blocks and bursts as under WebDriver, one after the other; one script, one line.
  const script = `${MEASURE}
    (async () => {
      const m = window.__measure, blocks = [], bursts = [];
      for (let i = 0; i < 20; i++) await __bench.call('later');
      for (let b = 0; b < ${BLOCKS}; b++) blocks.push(await m.block(() => __bench.call('later'), ${CALLS}));
      for (let b = 0; b < ${BURSTS}; b++) bursts.push(await m.burst((n) => __bench.burst(n), ${BURST}));
      const scripts = [];
      for (let b = 0; b < ${BURSTS}; b++) scripts.push(await m.burst((n) => __bench.burstScript(n), ${BURST}));
      __bench.done({ roundTripMs: blocks, burstMs: bursts, scriptBurstMs: scripts });
    })();`;
  child.stdin.write(`eval ${script.replace(/\n/g, ' ')}\n`);
  await waitFor(() => /result (.*)/.exec(out), 'the baseline result', 120000);
  const result = JSON.parse(/result (.*)/.exec(out)[1]);
  await stop(child);
  rmSync(dir, { recursive: true, force: true });
  return {
    loadMs,
    ui,
    total,
    roundTripMs: median(result.roundTripMs),
    burstMs: median(result.burstMs),
    scriptBurstMs: median(result.scriptBurstMs),
  };
}

// The bridge measured in both windows open at once, both under WebDriver with the measuring run
// by the driver, as the application's must be: their blocks of round trips take turns (and
// which goes first alternates), so that a busy moment of the machine falls on both alike. Each
// side's figure is the median of its blocks; the application's calls are `settings_get`, the
// baseline's are answered through the message's reply after its handler and, in blocks of their
// own, in the handler and by script evaluation. The bursts of channel events take turns the same
// way.
async function bridgePair() {
  const appHome = privateHome();
  const baseHome = privateHome();
  const app = await openApp(appHome);
  const base = await openApp(baseHome, { binary: BASELINE, browserName: 'Baseline', page: '__bench' });
  const APP_SIDE = `window.__side = {
    call: () => window.__GD__.invoke('settings_get', {}),
    burst: (n) => new Promise((resolve, reject) => {
      let seen = 0, answered = false;
      const ch = window.__GD__.channel(() => { if (++seen === n && answered) resolve(); });
      window.__GD__.invoke('gd_test_channel', { count: String(n), onEvent: ch }).then(() => {
        answered = true;
        if (seen === n) resolve();
      }, reject);
    }),
  };`;
  const BASE_SIDE = `window.__side = {
    call: () => __bench.call('later'),
    inHandler: () => __bench.call('reply'),
    evaluated: () => __bench.call('direct'),
    burst: (n) => __bench.burst(n),
    burstScript: (n) => __bench.burstScript(n),
  };`;
  const run = (driver, body) => driver.executeAsyncScript(`const done = arguments[arguments.length - 1]; (${body})().then(done);`);
  try {
    await invoke(app.driver, 'settings_get');
    await app.driver.executeScript(`${MEASURE}\n${APP_SIDE}`);
    await base.driver.executeScript(`${MEASURE}\n${BASE_SIDE}`);
    // A second after the load, and after a first few calls on each side.
    await sleep(1000);
    const warm = 'async () => { for (let i = 0; i < 20; i++) await __side.call(); }';
    await run(app.driver, warm);
    await run(base.driver, warm);
    const blocks = { app: [], base: [], inHandler: [], evaluated: [] };
    const bursts = { app: [], base: [], script: [] };
    const block = (call) => `() => __measure.block(() => __side.${call}(), ${CALLS})`;
    for (let b = 0; b < BLOCKS; b++) {
      const turn = [
        async () => blocks.app.push(await run(app.driver, block('call'))),
        async () => blocks.base.push(await run(base.driver, block('call'))),
        async () => blocks.inHandler.push(await run(base.driver, block('inHandler'))),
        async () => blocks.evaluated.push(await run(base.driver, block('evaluated'))),
      ];
      if (b % 2) turn.reverse();
      for (const step of turn) await step();
    }
    const burst = (kind) => `() => __measure.burst((n) => __side.${kind}(n), ${BURST})`;
    for (let b = 0; b < BURSTS; b++) {
      const turn = [
        async () => bursts.app.push(await run(app.driver, burst('burst'))),
        async () => bursts.base.push(await run(base.driver, burst('burst'))),
        async () => bursts.script.push(await run(base.driver, burst('burstScript'))),
      ];
      if (b % 2) turn.reverse();
      for (const step of turn) await step();
    }
    return {
      // Each application block against the baseline block beside it in time.
      blockRatios: blocks.app.map((x, i) => x / blocks.base[i]),
      burstRatios: bursts.app.map((x, i) => x / bursts.base[i]),
      app: { roundTripMs: median(blocks.app), burstMs: median(bursts.app) },
      base: {
        roundTripMs: median(blocks.base),
        inHandlerRoundTripMs: median(blocks.inHandler),
        evaluatedRoundTripMs: median(blocks.evaluated),
        burstMs: median(bursts.base),
        scriptBurstMs: median(bursts.script),
      },
    };
  } finally {
    await app.close();
    await base.close();
    await appHome.remove();
    await baseHome.remove();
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
    const drawnAt = await waitFor(
      () =>
        app.driver.executeScript(`
      if (!document.querySelector('.workspace')) return 0;
      const paint = performance.getEntriesByName('first-contentful-paint')[0];
      return paint ? performance.timeOrigin + paint.startTime : Date.now();`),
      'the first screen',
    );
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
    ...readdirSync(assets)
      .filter((f) => /^es-.*\.js$/.test(f))
      .map((f) => ['Spanish texts', join(assets, f)]),
  ].map(([what, path]) => {
    const bytes = readFileSync(path);
    const brotli = brotliCompressSync(bytes, { params: { [zlibConstants.BROTLI_PARAM_QUALITY]: 11 } }).length;
    return { what, plain: bytes.length, brotli, gzip: gzipSync(bytes, { level: 9 }).length };
  });
}

// Each side's median with its quartiles, and the quartiles of the per-start ratios.
const row = (...args) => console.log(pairRow(...args));

// The sides take turns, and which goes first alternates, so that a busy moment of the machine
// falls on both.
const app = [],
  base = [],
  bridge = [],
  baseBridge = [],
  blockRatios = [],
  burstRatios = [];
for (let i = 0; i < RUNS; i++) {
  const turn = [
    async () => base.push(await startBaseline()),
    async () => app.push(await startApp()),
    async () => {
      const pair = await bridgePair();
      bridge.push(pair.app);
      baseBridge.push(pair.base);
      blockRatios.push(...pair.blockRatios);
      burstRatios.push(...pair.burstRatios);
    },
  ];
  if (i % 2) turn.reverse();
  for (const step of turn) await step();
}

const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
console.log(`shell benchmarks, ${RUNS} starts of each side; median (quartiles); ratio = application / minimal window`);
console.log(`load average at the end: ${load()} on ${(await import('node:os')).availableParallelism()} processors`);
row(
  'start to load event (ms)',
  app.map((r) => r.loadMs),
  base.map((r) => r.loadMs),
);
row(
  'native process RSS after load (KiB)',
  app.map((r) => r.ui),
  base.map((r) => r.ui),
);
row(
  'all processes RSS after load (KiB)',
  app.map((r) => r.total),
  base.map((r) => r.total),
);
row(
  'bridge round trip (ms)',
  bridge.map((r) => r.roundTripMs),
  baseBridge.map((r) => r.roundTripMs),
);
// The finest view of a ratio: every pair of neighbouring blocks or bursts of all starts.
const pairs = (xs) => {
  const [q1, q2, q3] = quartiles(xs).map((x) => x.toFixed(2));
  console.log(`${'  per pair of neighbouring samples'.padEnd(40)} ratio median ${q2} (quartiles ${q1}-${q3}, ${xs.length} pairs)`);
};
pairs(blockRatios);
row(
  '  baseline without WebDriver',
  bridge.map((r) => r.roundTripMs),
  base.map((r) => r.roundTripMs),
);
row(
  '  against a reply made in the handler',
  bridge.map((r) => r.roundTripMs),
  baseBridge.map((r) => r.inHandlerRoundTripMs),
  ['app', 'in handler'],
);
row(
  '  against a reply by evaluation',
  bridge.map((r) => r.roundTripMs),
  baseBridge.map((r) => r.evaluatedRoundTripMs),
  ['app', 'evaluated'],
);
row(
  `${BURST.toLocaleString('en')} channel events (ms)`,
  bridge.map((r) => r.burstMs),
  baseBridge.map((r) => r.burstMs),
);
pairs(burstRatios);
row(
  '  baseline without WebDriver',
  bridge.map((r) => r.burstMs),
  base.map((r) => r.burstMs),
);
row(
  '  against batches of scripts',
  bridge.map((r) => r.burstMs),
  baseBridge.map((r) => r.scriptBurstMs),
  ['app', 'scripts'],
);
row(
  '    without WebDriver',
  bridge.map((r) => r.burstMs),
  base.map((r) => r.scriptBurstMs),
  ['app', 'scripts'],
);

const screens = [];
for (let i = 0; i < RUNS; i++) screens.push(await firstScreen());
console.log(`${'launch to first screen (ms)'.padEnd(40)} app ${median(screens).toFixed(2).padStart(10)}`);
for (const { what, plain, brotli, gzip } of pageAssetSizes())
  console.log(
    `page ${what.padEnd(35)} plain ${String(plain).padStart(8)} B  brotli ${String(brotli).padStart(7)} B  gzip ${String(gzip).padStart(7)} B`,
  );
