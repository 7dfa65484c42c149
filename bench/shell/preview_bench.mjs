// Preview benchmark: the time from the page's "load" request to the runtime page's "done" for a
// composition, in the application's real preview frame, against loading the same composition
// (with GSAP and the HyperFrames runtime written in, as the runtime page does) straight into a
// sandboxed frame of a bare WebKitGTK window until two animation frames after its load event,
// the moment the runtime page answers. Both windows stay open, side by side on a wide screen
// (the bare window at x = 1400), so neither covers the other; their loads alternate one by one. Prints each side's quartiles, the quartiles of the ratio of neighbouring loads
// (application / bare frame), and the size of the embedded runtime page and its script.
//   GD_APP=build/src/shell/gtk/glimmerdeck GD_BARE_FRAME=build/bench/shell/bare_frame \
//   xvfb-run -a -s "-screen 0 2800x900x24" dbus-run-session -- node bench/shell/preview_bench.mjs [runs]
// The application must come from a build with GD_TEST_HOOKS=ON.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync } from 'node:zlib';
import { openApp, privateHome, waitFor } from '../../tests/e2e/harness.mjs';
import { load, openRuntimeFrame } from '../../tests/e2e/runtime_frame.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const APP = process.env.GD_APP;
const BARE = process.env.GD_BARE_FRAME;
const RUNS = Number(process.argv[2] || 40);
if (!APP || !BARE) throw new Error('set GD_APP and GD_BARE_FRAME');

const quartiles = (xs) => {
  const v = [...xs].sort((a, b) => a - b);
  const at = (q) => v[Math.min(v.length - 1, Math.round(q * (v.length - 1)))];
  return [at(0.25), at(0.5), at(0.75)];
};
const fmt = ([a, b, c], digits = 2) => `${b.toFixed(digits)} [${a.toFixed(digits)}, ${c.toFixed(digits)}]`;
const composition = readFileSync(join(root, 'tests', 'e2e', 'fixtures', 'compositions', 'good.html'), 'utf8');

// The application's window, with the runtime page in a frame; `next()` times one load.
async function application() {
  const home = privateHome();
  const app = await openApp(home);
  await openRuntimeFrame(app.driver);
  return {
    async next() {
      const r = await load(app.driver, composition, 'good');
      if (!r.answer || r.answer.error !== null) throw new Error(`load failed: ${JSON.stringify(r)}`);
      return r.ms;
    },
    async close() {
      await app.close();
      await home.remove();
    },
  };
}

// The bare window; `next()` times one load of the same document.
async function baseline() {
  const modules = join(root, 'web', 'runtime', 'node_modules');
  const gsap = readFileSync(join(modules, 'gsap', 'dist', 'gsap.min.js'), 'utf8');
  const runtime = readFileSync(join(modules, 'hyperframes', 'dist', 'hyperframe.runtime.iife.js'), 'utf8');
  const inline = (text) => `<script>${text.replace(/<\/script/gi, '<\\/script')}</script>`;
  const doc = composition.replace(/<head\b[^>]*>/i, (head) => head + inline(gsap) + inline(runtime));
  const dir = mkdtempSync(join(tmpdir(), 'gd-bench-'));
  const file = join(dir, 'doc.html');
  writeFileSync(file, doc);
  const child = spawn(BARE, [file], { stdio: ['pipe', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  await waitFor(() => out.includes('page-loaded'), 'the baseline window', 120000);
  return {
    async next() {
      out = '';
      child.stdin.write('run 1\n');
      const m = await waitFor(() => /result (.*)/.exec(out), 'the baseline result', 120000);
      return JSON.parse(m[1]).loadMs[0];
    },
    async close() {
      child.stdin.end();
      child.kill('SIGTERM');
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

const app = await application();
const bare = await baseline();
const appTimes = [];
const bareTimes = [];
try {
  // One warm-up load each, then the two sides by turns, the first side alternating.
  await app.next();
  await bare.next();
  for (let i = 0; i < RUNS; i++) {
    if (i % 2 === 0) {
      appTimes.push(await app.next());
      bareTimes.push(await bare.next());
    } else {
      bareTimes.push(await bare.next());
      appTimes.push(await app.next());
    }
  }
} finally {
  await app.close();
  await bare.close();
}
for (const name of ['runtime.html', 'runtime.js']) {
  const bytes = readFileSync(join(dirname(APP), 'web-dist', name));
  console.log(`${name}: ${bytes.length} bytes, ${brotliCompressSync(bytes).length} bytes compressed`);
}
console.log(`preview, ${RUNS} loads each, interleaved; median [q1, q3]; ratio = application / bare frame, per pair`);
console.log(
  `${'load request to done (ms)'.padEnd(28)} app ${fmt(quartiles(appTimes))}  bare ${fmt(quartiles(bareTimes))}  ratio ${fmt(quartiles(appTimes.map((a, i) => a / bareTimes[i])))}`,
);
