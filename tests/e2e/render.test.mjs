// The render bar with the real video engine: the engine is installed from the npm registry into
// the test's data folder once, then a short composition is saved to publish while the bar's
// progress is sampled, the video is saved elsewhere through the native save dialog and shown
// in its folder, and a long render stopped during frame capture leaves the bar idle and no
// engine or browser process running. Renders use Debian's chromium (HYPERFRAMES_BROWSER_PATH).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import {
  answerSaveDialog,
  APP,
  artifacts,
  installFakeFileManager,
  invoke,
  openApp,
  privateHome,
  recordBarStates,
  waitFor,
} from './harness.mjs';
import { appProcess, descendants, running } from './proc_tree.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const compositionDir = join(here, '..', 'engine_real', 'fixtures', 'composition');

const MINUTE = 60000;
// What a render runs: the engine on Node.js, its browsers, FFmpeg.
const RENDER_PROCESS = /node|chrom|ffmpeg|hyperframes/;
const ORDER = ['Getting ready', 'Rendering', 'Drawing frames', 'Encoding video', 'Finishing'];

let home;
let app;
let project;
let firstRender;
let fileManagerLog;

const script = (s, ...args) => app.driver.executeScript(s, ...args);
const shown = (selector) => script(`return !!document.querySelector(${JSON.stringify(selector)})`);
const text = (selector) => script(`const e = document.querySelector(${JSON.stringify(selector)}); return e ? e.textContent : null`);

async function screenshot(name) {
  writeFileSync(join(artifacts, name), Buffer.from(await app.driver.takeScreenshot(), 'base64'));
}

async function projectMeta() {
  const loaded = await invoke(app.driver, 'project_load', { id: project.id });
  assert.ok(loaded.ok, JSON.stringify(loaded));
  return JSON.parse(loaded.ok).meta;
}

// The small composition of the engine's own tests, `seconds` long, written into the project;
// the page is reloaded, which opens the newest project with its files.
async function writeComposition(seconds) {
  copyFileSync(join(compositionDir, 'gsap.min.js'), join(project.dir, 'gsap.min.js'));
  const index = readFileSync(join(compositionDir, 'index.html'), 'utf8').replaceAll('data-duration="2"', `data-duration="${seconds}"`);
  writeFileSync(join(project.dir, 'index.html'), index);
  await script('window.__replaced = true; location.reload()');
  await waitFor(
    () =>
      script(`return !window.__replaced && !!document.querySelector('.stage .preview-frame')
    && !!document.querySelector('.render-bar .pill-wide:not([disabled])')`),
    'the stage ready to render',
  );
}

function ffprobe(path) {
  const out = execFileSync(
    'ffprobe',
    [
      '-v',
      'error',
      '-select_streams',
      'v:0',
      '-count_frames',
      '-show_entries',
      'stream=codec_name,width,height,r_frame_rate,nb_read_frames',
      '-of',
      'json',
      path,
    ],
    { encoding: 'utf8' },
  );
  return JSON.parse(out).streams[0];
}

before(async () => {
  home = privateHome();
  home.env.HYPERFRAMES_BROWSER_PATH = '/usr/bin/chromium';
  // An agent must be found for the studio to open; it never runs here.
  const bin = join(home.env.HOME, '.local', 'bin');
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, 'claude'), '#!/bin/sh\necho "2.1.0 (Claude Code)"\n', { mode: 0o755 });
  fileManagerLog = installFakeFileManager(home);
  app = await openApp(home);

  // The real engine, from the npm registry, once for every case of this file.
  await script(`window.__install = { events: [], reply: null };
    window.__GD__.invoke('deps_install_engine', { onEvent: window.__GD__.channel((e) => window.__install.events.push(e)) })
      .then(() => { window.__install.reply = 'ok'; }, (e) => { window.__install.reply = 'failed: ' + e; });`);
  await waitFor(() => script('return window.__install.reply'), 'the engine install', 8 * MINUTE);
  const install = await script('return window.__install');
  assert.equal(install.reply, 'ok');
  assert.deepEqual(install.events.at(-1), { type: 'done' }, JSON.stringify(install.events.slice(-5)));
  const status = JSON.parse((await invoke(app.driver, 'deps_status')).ok);
  assert.equal(status.ready, true, JSON.stringify(status));

  const created = JSON.parse((await invoke(app.driver, 'project_create')).ok);
  assert.ok((await invoke(app.driver, 'project_rename', { id: created.id, title: 'Hello Engine' })).ok);
  const loaded = JSON.parse((await invoke(app.driver, 'project_load', { id: created.id })).ok);
  project = { id: created.id, dir: loaded.dir };
});

after(async () => {
  await app?.close();
  await home?.remove();
});

test('Save to publish renders with the real engine, its progress rising in the bar', async (t) => {
  await writeComposition(2);
  // Every state the bar draws is recorded in the page; the test also samples what it shows.
  await recordBarStates(app.driver);
  await script(`document.querySelector('.render-bar .pill-wide').click();`);
  const sampled = [];
  let shot = false;
  await waitFor(
    async () => {
      const label = await text('.render-label');
      if (label !== null && sampled.at(-1) !== label) sampled.push(label);
      if (!shot && label?.startsWith('Drawing frames')) {
        shot = true;
        await screenshot('render-real-progress.png');
      }
      return shown('.render-actions');
    },
    'the finished render',
    5 * MINUTE,
  );
  assert.equal(await shown('.render-failed'), false, await text('.render-failed p'));

  const states = (await script('return window.__barStates')).map((j) => JSON.parse(j));
  t.diagnostic(`drawn: ${states.map(([label]) => label).join(' | ')}`);
  t.diagnostic(`sampled: ${sampled.join(' | ')}`);
  for (const [label, aria, width] of states) {
    const m = /^(.+) · (\d+)%$/.exec(label);
    assert.ok(m && ORDER.includes(m[1]), label);
    assert.equal(aria, `${m[1]}, ${m[2]}%`);
    assert.equal(Math.round(parseFloat(width)), Number(m[2]));
  }
  const percents = states.map(([label]) => Number(/(\d+)%$/.exec(label)[1]));
  assert.deepEqual(
    percents,
    [...percents].sort((a, b) => a - b),
    JSON.stringify(states),
  );
  assert.equal(states[0][0], 'Getting ready · 0%');
  // The labels follow the engine's stages in order: other stages (extracting video, audio,
  // starting browsers) read "Rendering" between getting ready and drawing frames.
  const labels = states.map(([label]) => label.replace(/ · \d+%$/, ''));
  const rank = labels.map((label) => ORDER.indexOf(label));
  assert.deepEqual(
    rank,
    [...rank].sort((a, b) => a - b),
    JSON.stringify(labels),
  );
  for (const label of ['Getting ready', 'Drawing frames', 'Encoding video', 'Finishing'])
    assert.ok(labels.includes(label), `${label} in ${JSON.stringify(labels)}`);
  assert.ok(new Set(percents).size >= 4, JSON.stringify(states));
  // What the test saw while the render ran is part of what the page drew.
  assert.ok(sampled.length >= 2, JSON.stringify(sampled));
  for (const label of sampled)
    assert.ok(
      states.some(([l]) => l === label),
      label,
    );
  await screenshot('render-real-done.png');

  const meta = await projectMeta();
  assert.ok(meta.lastRender, JSON.stringify(meta));
  assert.equal(dirname(meta.lastRender), join(realpathSync(project.dir), 'renders'));
  assert.match(meta.lastRender, /\/hello-engine-\d{8}-\d{6}\.mp4$/);
  firstRender = meta.lastRender;
  assert.deepEqual(await script(`return [...document.querySelectorAll('.render-actions .pill')].map((b) => b.textContent)`), [
    'Save As…',
    'Show in Folder',
  ]);
});

test('Save As puts the MP4 where the save dialog says; Show in Folder opens its folder', async () => {
  assert.ok(firstRender, 'the first render');
  const destination = join(home.dir, 'saved', 'hello.mp4');
  mkdirSync(dirname(destination), { recursive: true });
  await script(`document.querySelectorAll('.render-actions .pill')[0].click()`);
  await answerSaveDialog(destination);
  await waitFor(() => existsSync(destination) && readFileSync(destination).length === readFileSync(firstRender).length, 'the saved video');
  assert.ok(readFileSync(destination).equals(readFileSync(firstRender)));
  assert.deepEqual(ffprobe(destination), { codec_name: 'h264', width: 320, height: 180, r_frame_rate: '30/1', nb_read_frames: '60' });
  assert.equal(await shown('.toast'), false);

  await script(`document.querySelectorAll('.render-actions .pill')[1].click()`);
  const log = fileManagerLog;
  await waitFor(() => existsSync(log) && readFileSync(log, 'utf8').trim(), 'the file manager');
  const opened = readFileSync(log, 'utf8').trim().split('\n');
  assert.equal(opened.length, 1, opened.join('\n'));
  const folder = opened[0].startsWith('file://') ? fileURLToPath(opened[0]) : opened[0];
  assert.equal(folder.replace(/\/$/, ''), dirname(firstRender));
  assert.equal(await shown('.toast'), false);
});

test('Stop during frame capture returns the bar to idle and leaves no engine or browser running', async () => {
  assert.ok(firstRender, 'the first render');
  await writeComposition(60);
  const appProc = appProcess(APP, home.env.GLIMMERDECK_TEST_LOG);
  assert.ok(appProc, 'the application process');
  const before = descendants(appProc.pid);

  await script(`document.querySelector('.render-bar .pill-wide').click()`);
  // Capture is under way once the bar says so and the engine's browser runs below the app.
  const renderProcesses = await waitFor(
    async () => {
      if (!/^Drawing frames · \d+%$/.test((await text('.render-label')) ?? '')) return null;
      const started = [...descendants(appProc.pid)]
        .filter(([key, p]) => !before.has(key) && RENDER_PROCESS.test(p.command))
        .map(([, p]) => p);
      return started.some((p) => /chrom/.test(p.command)) ? started : null;
    },
    'frame capture',
    5 * MINUTE,
  );
  assert.ok(
    renderProcesses.some((p) => /hyperframes\.mjs render /.test(p.command)),
    renderProcesses.map((p) => p.command).join('\n'),
  );
  await screenshot('render-real-capture.png');

  await script(`document.querySelector('.render-bar .pill-quiet').click()`);
  await waitFor(() => shown('.render-bar .pill-wide'), 'the idle bar', MINUTE);
  assert.equal(await shown('.progress'), false);
  assert.equal(await shown('.render-failed'), false);
  assert.equal(await text('.render-bar .pill-wide'), 'Save to publish');

  // Every process the render started ends, and no engine, browser or encoder stays below the
  // application (the web view's own helper processes come and go as they like).
  const leftBelow = () => [...descendants(appProc.pid)].filter(([key, p]) => !before.has(key) && RENDER_PROCESS.test(p.command));
  const left = await waitFor(() => {
    const still = renderProcesses.filter(running);
    return still.length === 0 && leftBelow().length === 0 ? 'none' : null;
  }, 'the render processes to end').catch(() => [
    ...renderProcesses.filter(running).map((p) => p.command),
    ...leftBelow().map(([, p]) => p.command),
  ]);
  assert.equal(left, 'none', Array.isArray(left) ? left.join('\n') : '');

  // The stopped render left no file, and the last render is still the first one.
  assert.deepEqual(readdirSync(join(project.dir, 'renders')), [firstRender.split('/').at(-1)]);
  assert.equal((await projectMeta()).lastRender, firstRender);
  await screenshot('render-real-stopped.png');
});
