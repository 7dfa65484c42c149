// The stage in the real application: the preview plays the open project's composition in the
// runtime frame, shows what is wrong with it in the error box and that it is still loading when
// it is slow, ignores what a composition pretends to say; the render bar follows a render, saves it through the native save dialog,
// shows it in the file manager, stops it, and turns a refused render into its failed block. Screenshots
// of both themes are saved to GD_ARTIFACTS. Renders run a stand-in engine that speaks the real
// engine's progress lines.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import {
  answerSaveDialog,
  installFakeFileManager,
  installStandInTools,
  invoke,
  openApp,
  privateHome,
  recordBarStates,
  screenshots,
  visibleWindow,
  waitFor,
} from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const composition = (name) => readFileSync(join(here, 'fixtures', 'compositions', `${name}.html`), 'utf8');

let home;
let app;
let project;
let fileManagerLog;

// A stand-in engine at the expected version, so the studio opens instead of the setup screen:
// its render prints progress lines in the engine's format and writes the video; with a file
// "slow.txt" in the project it stays in frame capture until it is stopped.
const STAND_IN_ENGINE = `
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
const [command, ...rest] = process.argv.slice(2);
if (command === 'browser') console.log('/usr/bin/chromium');
if (command === 'render') {
  const output = rest[rest.indexOf('-o') + 1];
  const slow = existsSync(join(rest[0], 'slow.txt'));
  const steps = [['compile', 0], ['capture', 12], ['capture', 33.5], ['capture', 61], ['encode', 88], ['assemble', 99]];
  let i = 0;
  const next = () => {
    if (i === steps.length) return writeFileSync(output, 'video');
    const [code, pct] = steps[i++];
    console.log('@hf-progress ' + JSON.stringify({ code, pct }));
    setTimeout(next, slow && code === 'capture' ? 600000 : 1500);
  };
  next();
}
`;

const script = (s, ...args) => app.driver.executeScript(s, ...args);
const shown = (selector) => script(`return !!document.querySelector(${JSON.stringify(selector)})`);
const text = (selector) => script(`const e = document.querySelector(${JSON.stringify(selector)}); return e ? e.textContent : null`);

// Writes the project's index.html and reloads the page, which opens the newest project.
async function showComposition(html) {
  if (html === null) rmSync(join(project.dir, 'index.html'), { force: true });
  else writeFileSync(join(project.dir, 'index.html'), html);
  await script('window.__replaced = true; location.reload()');
  await waitFor(() => script('return !window.__replaced && !!document.querySelector(".stage .preview-frame")'), 'the stage');
}

// The runtime page has the composition once the player holds a document with its root id.
async function playerHolds(rootId) {
  const frame = await app.driver.findElement({ css: '.preview-frame' });
  await app.driver.switchTo().frame(frame);
  try {
    return await waitFor(
      () =>
        app.driver.executeScript(
          `const p = document.querySelector('hyperframes-player'); return !!p && (p.getAttribute('srcdoc') || '').includes(arguments[0]);`,
          `data-composition-id="${rootId}"`,
        ),
      `the player holding ${rootId}`,
    );
  } finally {
    await app.driver.switchTo().defaultContent();
  }
}

before(async () => {
  home = privateHome();
  const probe = await openApp(home);
  const engineVersion = JSON.parse((await invoke(probe.driver, 'deps_status')).ok).engineExpected;
  const created = JSON.parse((await invoke(probe.driver, 'project_create')).ok);
  const loaded = JSON.parse((await invoke(probe.driver, 'project_load', { id: created.id })).ok);
  project = { id: created.id, dir: loaded.dir };
  await probe.close();
  installStandInTools(home, engineVersion, STAND_IN_ENGINE);
  fileManagerLog = installFakeFileManager(home);
  app = await openApp(home);
  await waitFor(() => shown('.studio'), 'the studio');
});

after(async () => {
  await app?.close();
  await home?.remove();
});

test('without index.html the placeholder covers the frame and no render bar shows', async () => {
  await showComposition(null);
  assert.equal(await text('.preview-empty'), 'Your video will play here.');
  assert.equal(await shown('.preview-error'), false);
  assert.equal(await shown('.render-bar'), false);
  const frame = await script(`const f = document.querySelector('.preview-frame');
    return { sandbox: f.getAttribute('sandbox'), src: f.getAttribute('src'), title: f.title };`);
  assert.deepEqual(frame, { sandbox: 'allow-scripts', src: 'gdpreview://localhost/runtime.html', title: 'Video preview' });
});

test('a good composition plays without an error box, in its own aspect ratio', async () => {
  await showComposition(composition('good'));
  await playerHolds('good');
  assert.equal(await script(`return document.querySelector('.preview-stage').style.aspectRatio`), '1280 / 720');
  assert.equal(await shown('.preview-empty'), false);
  // The load's answer comes within seconds; an error box would follow it.
  await new Promise((r) => setTimeout(r, 5000));
  assert.equal(await shown('.preview-error'), false);
  assert.equal(await text('.render-bar .pill-wide'), 'Save to publish');
  await screenshots(app.driver, 'stage-good');
});

// A document that never finishes loading: the player never gets ready, as on a computer too busy
// to load it in time. The stage says so; it is not the composition's problem.
test('a composition still loading after the ready wait shows that it is loading, with no error box', async () => {
  await showComposition(composition('never-ready'));
  await playerHolds('stopped');
  await waitFor(() => shown('.preview-empty[data-state="loading"]'), 'the loading notice');
  assert.equal(await text('.preview-empty[data-state="loading"]'), 'The preview is still loading…');
  assert.equal(await script(`return document.querySelector('.preview-empty[data-state="loading"]').getAttribute('role')`), 'status');
  assert.equal(await shown('.preview-error'), false);
  await screenshots(app.driver, 'stage-loading');
});

test('a wrong timeline key shows the error box with the text and a report button', async () => {
  await showComposition(composition('wrong-key'));
  await waitFor(() => shown('.preview-error'), 'the error box');
  assert.equal(await text('.preview-error strong'), 'The animation has a problem.');
  assert.equal(
    await text('.preview-error pre'),
    'No timeline is registered for "wrong". End the script with window.__timelines["wrong"] = tl.',
  );
  assert.equal(await text('.preview-error .report-button'), 'Report this problem');
  await screenshots(app.driver, 'stage-error');
});

test('an assembly failure shows its text and sends nothing to the frame', async () => {
  await showComposition('<script src="https://unpkg.com/lottie-web/build/player/lottie.min.js"></script>' + composition('good'));
  await waitFor(() => shown('.preview-error'), 'the error box');
  assert.equal(
    await text('.preview-error pre'),
    'https://unpkg.com/lottie-web/build/player/lottie.min.js cannot load: the preview has no network. GSAP is already included.',
  );
});

test('a composition posting fake ready, done and error messages to the top changes nothing', async () => {
  await showComposition(composition('fake-messages'));
  await playerHolds('fake');
  // The forgeries go on for two seconds; none may reach the error box.
  await new Promise((r) => setTimeout(r, 5000));
  assert.equal(await shown('.preview-error'), false);
});

test('a render refused from the menu shows in the failed block', async () => {
  await showComposition(composition('good'));
  const id = await visibleWindow('Glimmerdeck');
  // Without index.html the engine refuses before it starts.
  rmSync(join(project.dir, 'index.html'));
  execFileSync('xdotool', ['windowfocus', '--sync', id]);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+e']);
  await waitFor(() => shown('.render-failed'), 'the failed block');
  assert.equal(await text('.render-failed p'), 'Saving the video failed. There is nothing to render yet. Describe a video first.');
  assert.equal(await text('.render-failed .report-button'), 'Report this problem');
});

test('a render shows its progress rising, then offers Save As and Show in Folder', async () => {
  await showComposition(composition('good'));
  // Every state the bar shows is recorded in the page as it is drawn.
  await recordBarStates(app.driver);
  await script(`document.querySelector('.render-bar .pill-wide').click();`);
  await waitFor(() => shown('.render-actions'), 'the finished render');
  const seen = await script('return window.__barStates');
  const states = [...seen].map((j) => JSON.parse(j));
  for (const [label, aria, width] of states) {
    const m = /^(Getting ready|Drawing frames|Encoding video|Finishing) · (\d+)%$/.exec(label);
    assert.ok(m, label);
    assert.equal(aria, `${m[1]}, ${m[2]}%`);
    assert.equal(Math.round(parseFloat(width)), Number(m[2]));
  }
  const percents = states.map(([label]) => Number(/(\d+)%$/.exec(label)[1]));
  assert.ok(percents.length >= 3, JSON.stringify(states));
  assert.deepEqual(
    percents,
    [...percents].sort((a, b) => a - b),
  );
  // 33.5 per cent fills the track unrounded and reads rounded.
  assert.ok(
    states.some(([label, , width]) => label === 'Drawing frames · 34%' && width === '33.5%'),
    JSON.stringify(states),
  );
  assert.deepEqual(await script(`return [...document.querySelectorAll('.render-actions .pill')].map((b) => b.textContent)`), [
    'Save As…',
    'Show in Folder',
  ]);
  await screenshots(app.driver, 'stage-rendered');
});

test('Save As copies the render where the save dialog says; Show in Folder opens its folder', async () => {
  const destination = join(home.dir, 'saved', 'launch.mp4');
  mkdirSync(dirname(destination), { recursive: true });
  await script(`document.querySelectorAll('.render-actions .pill')[0].click()`);
  await answerSaveDialog(destination);
  await waitFor(() => existsSync(destination), 'the saved video');
  assert.equal(readFileSync(destination, 'utf8'), 'video');
  assert.equal(await shown('.toast'), false);

  await script(`document.querySelectorAll('.render-actions .pill')[1].click()`);
  const log = fileManagerLog;
  await waitFor(() => existsSync(log) && readFileSync(log, 'utf8').includes('/renders'), 'the file manager');
  assert.match(readFileSync(log, 'utf8'), new RegExp(`${project.id}/renders/?\\n`));
});

test('Stop during frame capture returns the bar to idle', async () => {
  writeFileSync(join(project.dir, 'slow.txt'), 'stay in capture');
  try {
    await showComposition(composition('good'));
    await script(`document.querySelector('.render-bar .pill-wide').click()`);
    await waitFor(async () => /^Drawing frames/.test((await text('.render-label')) ?? ''), 'frame capture');
    await screenshots(app.driver, 'stage-rendering');
    await script(`document.querySelector('.render-bar .pill-quiet').click()`);
    await waitFor(() => shown('.render-bar .pill-wide'), 'the idle bar');
    assert.equal(await shown('.progress'), false);
    assert.equal(await shown('.render-failed'), false);
  } finally {
    rmSync(join(project.dir, 'slow.txt'), { force: true });
  }
});
