// Preview benchmark: the time from the page's "load" request to the runtime page's "done" for a
// composition, in the application's real preview frame, against loading the same composition
// (with GSAP and the HyperFrames runtime written in, as the runtime page does) straight into a
// sandboxed frame of a bare WebKitGTK window, measured in the same run; prints medians, the
// ratio application / baseline, and the size of the embedded runtime page.
//   GD_APP=build/src/shell/gtk/glimmerdeck GD_BARE_FRAME=build/bench/shell/bare_frame \
//   xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- node bench/shell/preview_bench.mjs [runs]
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
const RUNS = Number(process.argv[2] || 7);
if (!APP || !BARE) throw new Error('set GD_APP and GD_BARE_FRAME');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const composition = readFileSync(join(root, 'tests', 'e2e', 'fixtures', 'compositions', 'good.html'), 'utf8');

async function application() {
  const home = privateHome();
  const app = await openApp(home);
  try {
    await openRuntimeFrame(app.driver);
    await load(app.driver, composition, 'good'); // warm-up
    const times = [];
    for (let i = 0; i < RUNS; i++) {
      const r = await load(app.driver, composition, 'good');
      if (!r.answer || r.answer.error !== null) throw new Error(`load failed: ${JSON.stringify(r)}`);
      times.push(r.ms);
    }
    return times;
  } finally {
    await app.close();
    await home.remove();
  }
}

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
  try {
    await waitFor(() => out.includes('page-loaded'), 'the baseline window', 120000);
    child.stdin.write(`run ${RUNS + 1}\n`);
    const m = await waitFor(() => /result (.*)/.exec(out), 'the baseline result', 120000);
    return JSON.parse(m[1]).loadMs.slice(1); // the first load warms up
  } finally {
    child.kill('SIGTERM');
    rmSync(dir, { recursive: true, force: true });
  }
}

const appTimes = await application();
const bareTimes = await baseline();
const page = readFileSync(join(dirname(APP), 'web-dist', 'runtime.html'));
console.log(`runtime.html: ${page.length} bytes, ${brotliCompressSync(page).length} bytes compressed`);
const a = median(appTimes);
const b = median(bareTimes);
console.log(`preview, ${RUNS} loads each, medians; ratio = application / bare frame`);
console.log(`${'load request to done / frame load (ms)'.padEnd(40)} app ${a.toFixed(2).padStart(10)}  baseline ${b.toFixed(2).padStart(10)}  ratio ${(a / b).toFixed(2)}`);
