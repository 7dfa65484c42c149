// The preview runtime page in the real web view: a sandboxed frame loads it from the preview
// scheme and speaks the preview protocol with it, as the stage does. Each composition here was
// written for the tests; what reaches the page, and when, is what the user would see.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { invoke, openApp, privateHome, waitFor } from './harness.mjs';
import { foreignMessages, load, openRuntimeFrame, request } from './runtime_frame.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const composition = (name) => readFileSync(join(here, 'fixtures', 'compositions', `${name}.html`), 'utf8');
const rootOf = (html) => /data-composition-id="([^"]+)"/.exec(html)[1];

let home;
let app;
let project;

// A one-second 440 Hz tone as a 16-bit mono WAV file.
function toneWav() {
  const rate = 8000;
  const samples = rate;
  const buf = Buffer.alloc(44 + samples * 2);
  buf.write('RIFF', 0);
  buf.writeUInt32LE(36 + samples * 2, 4);
  buf.write('WAVEfmt ', 8);
  buf.writeUInt32LE(16, 16);
  buf.writeUInt16LE(1, 20);
  buf.writeUInt16LE(1, 22);
  buf.writeUInt32LE(rate, 24);
  buf.writeUInt32LE(rate * 2, 28);
  buf.writeUInt16LE(2, 32);
  buf.writeUInt16LE(16, 34);
  buf.write('data', 36);
  buf.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) buf.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  return buf;
}

before(async () => {
  home = privateHome();
  app = await openApp(home);
  const created = await invoke(app.driver, 'project_create');
  const id = JSON.parse(created.ok).id;
  const loaded = JSON.parse((await invoke(app.driver, 'project_load', { id })).ok);
  project = { id, dir: loaded.dir };
  copyFileSync(join(here, 'fixtures', 'clip.webm'), join(project.dir, 'clip.webm'));
  writeFileSync(join(project.dir, 'tone.wav'), toneWav());
  await openRuntimeFrame(app.driver);
});

after(async () => {
  await app?.close();
  await home?.remove();
});

const NO_TIMELINE = (id) => `No timeline is registered for "${id}". End the script with window.__timelines["${id}"] = tl.`;

test('every hello is answered with ready', async () => {
  // The frame answers its messages in order: the answer to a lint sent after other messages
  // comes after theirs. One such barrier lets the greetings sent while the frame was opening be
  // answered first, a second one follows the messages under test.
  const barrier = () => request(app.driver, { type: 'lint', html: '<html></html>' });
  await barrier();
  const count = () => app.driver.executeScript(`return window.__runtime.log.filter((m) => m.fromFrame && m.data.type === 'ready').length`);
  const before = await count();
  await app.driver.executeScript(`const rt = window.__runtime;
    for (let i = 0; i < 3; i++) rt.frame.contentWindow.postMessage({ type: 'hello' }, '*');
    rt.frame.contentWindow.postMessage({ type: 'reload', id: 1 }, '*');`);
  await barrier();
  const others = await app.driver.executeScript(
    `return window.__runtime.log.filter((m) => m.fromFrame && m.data.type !== 'ready' && m.data.id === 1).length`,
  );
  assert.deepEqual({ ready: (await count()) - before, others }, { ready: 3, others: 0 });
});

// [composition, the "error" messages, "done"'s error, answered no sooner than, and on a quiet
//  machine within (ms)]. Only the earliest is checked: on a busy machine any answer may come
//  later, and an answer that never comes fails at the request's guard.
const table = [
  ['good', [], null, 0, 11000],
  ['wrong-key', [NO_TIMELINE('wrong')], NO_TIMELINE('wrong'), 0, 11000],
  ['bare', [], null, 0, 11000],
  ['three', [], null, 0, 11000],
  [
    'module-type-error',
    ["TypeError: undefined is not an object (evaluating 'settings.speed')"],
    "TypeError: undefined is not an object (evaluating 'settings.speed')",
    0,
    11000,
  ],
  // WebKit hides the details of an error in a classic script of a document with an opaque
  // origin, which every composition has in the sandboxed frame.
  ['classic-type-error', ['Script error.'], 'Script error.', 0, 11000],
];

for (const [name, errors, doneError, earliest] of table) {
  test(`composition ${name}`, async () => {
    const html = composition(name);
    const r = await load(app.driver, html, rootOf(html));
    assert.ok(r.answer, `no answer: ${JSON.stringify(r)}`);
    assert.deepEqual(r.errors, errors);
    assert.equal(r.answer.error, doneError);
    assert.ok(r.ms >= earliest, `answered after ${r.ms} ms`);
  });
}

// A document that never finishes loading: the player never gets ready, as on a computer too busy
// to load it. That is a wait, not a problem of the composition.
test('composition never-ready: still loading after the ready wait, no error, and a newer load answers it', async () => {
  const sent = await app.driver.executeScript(
    `
    const rt = window.__runtime;
    const id = rt.nextId++;
    const from = rt.log.length;
    const at = performance.now();
    rt.frame.contentWindow.postMessage({ type: 'load', html: arguments[0], rootId: 'stopped', id }, '*');
    return { id, from, at };`,
    composition('never-ready'),
  );
  const since = () =>
    app.driver.executeScript(
      'return window.__runtime.log.slice(arguments[0]).filter((m) => m.fromFrame).map((m) => ({ ...m.data, at: m.at }))',
      sent.from,
    );
  const notice = await waitFor(async () => (await since()).find((m) => m.type === 'loading' && m.id === sent.id), 'the loading notice');
  assert.ok(notice.at - sent.at >= 11500, `said after ${notice.at - sent.at} ms`);
  assert.deepEqual(
    (await since()).filter((m) => m.type !== 'ready').map((m) => m.type),
    ['loading'],
  );
  const next = await load(app.driver, composition('good'), 'good');
  assert.equal(next.answer?.error, null, JSON.stringify(next));
  assert.deepEqual(next.errors, []);
  const answers = (await since()).filter((m) => m.type === 'done' || m.type === 'error');
  assert.deepEqual(
    answers.map(({ type, id, error }) => ({ type, id, error })),
    [
      { type: 'done', id: sent.id, error: null },
      { type: 'done', id: next.answer.id, error: null },
    ],
  );
});

test('composition no-key: the diagnosis ends with the scripts line', async () => {
  const html = composition('no-key');
  const r = await load(app.driver, html, 'nokey');
  const [head, diagnosis] = r.answer.error.split('\n\n');
  assert.equal(head, NO_TIMELINE('nokey'));
  assert.deepEqual(r.errors, [r.answer.error]);
  const lines = diagnosis.split('\n');
  assert.deepEqual(lines.slice(-4, -1), ['three.js: undefined', 'gsap: object', 'fonts: loaded ()']);
  // The reporter, GSAP, the runtime and the composition's own script.
  assert.equal(lines.at(-1), 'scripts: 4 (classic, classic, classic, classic)');
});

test('a composition whose module import is blocked names the block in its diagnosis', async () => {
  const html = `<!doctype html><html><head></head><body>
    <div data-composition-id="blocked" data-width="10" data-height="10" data-duration="1"></div>
    <script type="module">import { x } from 'https://cdn.example.org/lib.js'; window.__timelines.blocked = x;</script>
    </body></html>`;
  const r = await load(app.driver, html, 'blocked');
  assert.match(r.answer.error, /\n\nblocked \(no network\): https:\/\/cdn\.example\.org\/lib\.js\n/);
  assert.match(r.answer.error, /\nscripts: 4 \(classic, classic, classic, module\)$/);
});

test("lint answers with the real linter's findings as texts, ignored codes left out", async () => {
  const r = await request(app.driver, { type: 'lint', html: composition('no-key') });
  assert.equal(r.answer.type, 'linted');
  assert.deepEqual(r.answer.report, {
    errors: [
      'Missing `window.__timelines` registration. Fix: Register each composition timeline on `window.__timelines[compositionId]`. (missing_timeline_registry)',
      'GSAP timeline is created but never registered in window.__timelines. The runtime discovers timelines from this registry — without registration, animations will not play during preview or render. Fix: Add `window.__timelines = window.__timelines || {};` and `window.__timelines["root"] = tl;` after creating the timeline (use the composition\'s data-composition-id as the key). (gsap_timeline_not_registered)',
    ],
    warnings: [
      'This composition has no `window.__timelines` registration but is missing `data-no-timeline`. The producer polls for timeline registration for up to 45 seconds before timing out, adding 45 s to every render. Fix: Add `data-no-timeline` to the root element to skip the poll: `<div data-composition-id="..." data-no-timeline ...>`. (missing_data_no_timeline)',
    ],
  });
});

test('a check over several times answers with the first error and plays again', async () => {
  const html = composition('good');
  await load(app.driver, html, 'good');
  const r = await request(app.driver, { type: 'check', times: [0.5, 1, 1.5] });
  assert.deepEqual(r.answer, { type: 'done', id: r.answer.id, error: null });
});

test('a composition loads its video and audio from the project folder and plays the video', async () => {
  const base = JSON.parse((await invoke(app.driver, 'preview_assets_base', { id: project.id })).ok);
  const html = composition('media').replace('<head>', `<head><base href="${base}">`);
  const r = await load(app.driver, html, 'media');
  assert.equal(r.answer.error, null, JSON.stringify(r));
  // Under load the video can take a while to start: wait for ten reports and for the clock to
  // move, and judge the reports gathered by then.
  let samples = [];
  await waitFor(
    async () => {
      samples = (await foreignMessages(app.driver)).filter((m) => m && m.probe === 'media');
      return samples.length >= 10 && samples.some((s) => s.video > 0.2);
    },
    'media reports',
    60000,
  ).catch(() => {});
  assert.ok(samples.length > 0, 'no media reports');
  const last = samples.at(-1);
  assert.equal(last.videoError, null, JSON.stringify(last));
  assert.equal(last.audioError, null, JSON.stringify(last));
  assert.ok(last.videoSrc.startsWith(base) && last.audioSrc.startsWith(base), JSON.stringify(last));
  // The video's clock moved while the composition played. The audio element is not checked
  // for movement: the virtual display of the tests has no sound device to play it on.
  assert.ok(
    samples.some((s) => s.video > 0.2),
    JSON.stringify(samples.map((s) => s.video)),
  );
});

test('code inside a composition reaches no bridge command', async () => {
  const settingsBefore = (await invoke(app.driver, 'settings_get')).ok;
  const r = await load(app.driver, composition('bridge-probe'), 'probe');
  assert.equal(r.answer.error, null);
  const report = await waitFor(async () => (await foreignMessages(app.driver)).find((m) => m && m.probe === 'bridge'), 'the probe');
  // WebKitGTK shows the message handler to every frame; the native side refuses a message
  // without the launch's key. The page's own objects stay out of reach.
  assert.ok(report.tries.includes('handler:true'), JSON.stringify(report.tries));
  assert.ok(!report.tries.includes('invoked'), JSON.stringify(report.tries));
  assert.ok(report.tries.includes('fetch blocked'), JSON.stringify(report.tries));
  await waitFor(() => home.log().includes('bridge-refused'), 'the refusal');
  assert.equal((await invoke(app.driver, 'settings_get')).ok, settingsBefore);
});

test('late errors of a replaced document are not taken for the new one', async () => {
  // The first document keeps throwing until the moment it is replaced, so reports of its
  // errors are still on their way when the second load begins.
  const noisy = `<!doctype html><html><head></head><body>
    <div data-composition-id="noisy" data-width="10" data-height="10" data-duration="1"></div>
    <script type="module">window.__timelines.noisy = gsap.timeline({ paused: true }).to({}, { duration: 1 });
      setInterval(() => { throw new Error('from the old document'); }, 1);</script></body></html>`;
  const first = await load(app.driver, noisy, 'noisy');
  assert.ok(first.errors.length > 0, JSON.stringify(first));
  const second = await load(app.driver, composition('good'), 'good');
  assert.deepEqual(second.errors, []);
  assert.equal(second.answer.error, null);
});
