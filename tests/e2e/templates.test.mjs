// The built-in templates in the real application with the real runtime page: each one is
// copied through the gallery's Use template, opens in the studio, and plays in the preview
// without an error box, its timeline registered under "main", with a check at five times across
// its duration reporting no error. Then an agent turn edits a template's file and the preview
// shows the new document without the page being reloaded.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { artifacts, invoke, openApp, privateHome, waitFor } from './harness.mjs';
import { load, openRuntimeFrame, request } from './runtime_frame.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const templatesDir = join(here, '..', '..', 'templates');

let home;
let app;
let d;

const js = (expression, ...args) => d.executeScript(`return (${expression})`, ...args);
const shown = (selector) => js(`!!document.querySelector(arguments[0])`, selector);
const text = (selector) => js(`document.querySelector(arguments[0])?.textContent ?? null`, selector);
const clickButton = async (label) =>
  (await d.findElement(By.xpath(`//button[normalize-space(.)=${JSON.stringify(label)} or @aria-label=${JSON.stringify(label)}]`))).click();

// The document title each template's index.html declares: tells one template's document from
// another's, since every root has the id "main".
const titleOf = (id) => /<title>([^<]*)<\/title>/.exec(readFileSync(join(templatesDir, id, 'index.html'), 'utf8'))[1];

before(async () => {
  home = privateHome();
  // The engine at the version the application expects, so the studio opens instead of the
  // setup screen; nothing here renders.
  const version = /ENGINE_VERSION = "([^"]+)"/.exec(readFileSync(join(here, '..', '..', 'src', 'engine', 'engine.h'), 'utf8'))[1];
  const engine = join(home.dataDir, 'engine', 'node_modules', 'hyperframes');
  mkdirSync(join(engine, 'bin'), { recursive: true });
  writeFileSync(join(engine, 'package.json'), JSON.stringify({ name: 'hyperframes', version }));
  copyFileSync(join(here, 'fixtures', 'engine', 'hyperframes.mjs'), join(engine, 'bin', 'hyperframes.mjs'));
  // Claude Code: a stand-in that edits what FAKE_AGENT_DIR/edit.json says.
  home.agentDir = join(home.dir, 'agent');
  mkdirSync(home.agentDir);
  const bin = join(home.env.HOME, '.local', 'bin');
  mkdirSync(bin, { recursive: true });
  symlinkSync(join(here, 'fixtures', 'agents', 'edit-agent.mjs'), join(bin, 'claude'));
  Object.assign(home.env, { FAKE_AGENT_DIR: home.agentDir, LANG: 'en_US.UTF-8' });

  app = await openApp(home);
  d = app.driver;
  await waitFor(() => shown('.studio'), 'the studio');
  // Every message the preview frame sends the page, kept in the page, whichever frame the
  // stage holds at that moment.
  await d.executeScript(`
    window.__previewLog = [];
    window.addEventListener('message', (e) => {
      const frame = document.querySelector('.preview-frame');
      if (frame && e.source === frame.contentWindow) window.__previewLog.push(e.data);
    });`);
});

after(async () => {
  await app?.close();
  await home?.remove();
});

// Runs `fn` inside the preview's runtime frame (the WebDriver context switched in and back). A
// project that opens replaces the frame: the one found may be removed before the switch reaches
// it, and then the frame that shows the project now is looked up again.
async function inRuntimeFrame(fn) {
  return waitFor(async () => {
    try {
      await d.switchTo().frame(await d.findElement(By.css('.preview-frame')));
    } catch (error) {
      if (['NoSuchElementError', 'StaleElementReferenceError', 'NoSuchFrameError'].includes(error?.name)) return null;
      throw error;
    }
    try {
      return { value: await fn() };
    } finally {
      await d.switchTo().defaultContent();
    }
  }, 'the runtime frame').then((result) => result.value);
}

// What the composition document inside the runtime frame's player holds now: its title, the
// timelines it registered, and the text of one element.
function composition(selector = null) {
  return inRuntimeFrame(() =>
    d.executeScript(
      `
    const player = document.querySelector('hyperframes-player');
    const inner = player && player.shadowRoot && player.shadowRoot.querySelector('iframe');
    const w = inner && inner.contentWindow;
    // While the player swaps documents its frame briefly holds one of another origin.
    try {
      if (!w || !w.document || w.document.readyState !== 'complete') return null;
    } catch {
      return null;
    }
    const t = w.__timelines || {};
    const main = t.main;
    return {
      title: w.document.title,
      keys: Object.keys(t),
      mainDuration: main && typeof main.duration === 'function' ? main.duration() : null,
      text: arguments[0] ? (w.document.querySelector(arguments[0])?.textContent ?? null) : null,
    };`,
      selector,
    ),
  );
}

// Sends the runtime page a request from the page's window, as the stage's bridge does, and
// waits for its answer; returns the answer and the "error" messages that came before it.
async function ask(message) {
  const id = 900000 + Math.floor(Math.random() * 90000);
  const from = await js('window.__previewLog.length');
  await d.executeScript(`document.querySelector('.preview-frame').contentWindow.postMessage(arguments[0], '*')`, { ...message, id });
  const answer = await waitFor(
    () => js(`window.__previewLog.slice(arguments[0]).find((m) => m && m.type === 'done' && m.id === arguments[1]) ?? null`, from, id),
    `the answer to ${message.type}`,
  );
  const log = await js('window.__previewLog.slice(arguments[0])', from);
  const errors = log
    .slice(
      0,
      log.findIndex((m) => m && m.type === 'done' && m.id === id),
    )
    .filter((m) => m && m.type === 'error');
  return { answer, errors: errors.map((m) => m.message) };
}

async function screenshot(name) {
  writeFileSync(join(artifacts, name), Buffer.from(await d.takeScreenshot(), 'base64'));
}

// Copies the template through the gallery and waits until the preview has played its document.
async function useTemplate(template) {
  await clickButton('Templates');
  await waitFor(() => shown(`.template-card[data-template="${template.id}"] button`), 'the gallery');
  await d.executeScript('window.__previewLog.length = 0');
  await (await d.findElement(By.css(`.template-card[data-template="${template.id}"] button`))).click();
  await waitFor(() => shown('.studio'), 'the copy opened', 120000);
  await waitFor(async () => (await text('.titlebar .title')) === template.title, 'the title');
  const title = titleOf(template.id);
  await waitFor(async () => (await composition())?.title === title, `the ${template.id} document in the player`, 60000);
  // The load's answer: the runtime page answers once the composition plays or fails.
  return waitFor(() => js(`window.__previewLog.find((m) => m && m.type === 'done') ?? null`), `the load of ${template.id}`, 60000);
}

let list = [];

test('the gallery lists the nine templates', async () => {
  list = JSON.parse((await invoke(d, 'templates_list')).ok);
  assert.deepEqual(
    list.map((t) => t.id),
    ['demodex', 'outspend', 'hundred-users', 'app-stores', 'three-paths', 'space-pullback', 'jury-trial', 'world-idea', 'every-rep'],
  );
});

const ids = [
  'demodex',
  'outspend',
  'hundred-users',
  'app-stores',
  'three-paths',
  'space-pullback',
  'jury-trial',
  'world-idea',
  'every-rep',
];
for (const id of ids) {
  test(`template ${id} plays in the preview without an error`, async () => {
    const template = list.find((t) => t.id === id);
    assert.ok(template, `${id} is listed`);
    const loaded = await useTemplate(template);
    assert.equal(loaded.error, null, `the load of ${id}`);
    assert.equal(await shown('.preview-empty'), false);
    assert.equal(await js(`document.querySelector('.preview-stage').style.aspectRatio`), '1080 / 1920');

    // The paused timeline is registered under "main", as long as the composition says.
    const held = await composition();
    assert.ok(held.keys.includes('main'), JSON.stringify(held));
    assert.ok(Math.abs(held.mainDuration - template.duration) < 0.05, `timeline of ${held.mainDuration} s for ${template.duration} s`);

    // Five times across the duration: the start, each quarter and just before the end.
    const D = template.duration;
    const times = [0, D / 4, D / 2, (3 * D) / 4, D - 0.05];
    const checked = await ask({ type: 'check', times });
    assert.deepEqual(checked.errors, []);
    assert.equal(checked.answer.error, null);
    assert.equal(await shown('.preview-error'), false, await text('.preview-error pre'));
    await screenshot(`template-${id}.png`);
  });
}

test('an agent turn that edits the file shows the new document without reloading the page', async () => {
  const template = list.find((t) => t.id === 'hundred-users');
  await useTemplate(template);
  assert.equal((await composition('#count-title')).text, 'Your first');
  // Marks that a reload of the page, or a new preview frame, would lose.
  await d.executeScript(`window.__gdKept = 'kept'; document.querySelector('.preview-frame').__gdKept = 'kept'`);
  writeFileSync(
    join(home.agentDir, 'edit.json'),
    JSON.stringify({ path: 'index.html', from: '<div id="count-title">Your first</div>', to: '<div id="count-title">Your next</div>' }),
  );
  const from = await js('window.__previewLog.length');

  (await d.findElement(By.css('.composer textarea'))).sendKeys('Say your next instead of your first', Key.ENTER);
  await waitFor(
    () =>
      js(`(() => {
    const m = [...document.querySelectorAll('.message')];
    return !document.querySelector('.message-live') && m.length > 0 && m.at(-1).textContent.includes('The headline is changed.'); })()`),
    'the end of the turn',
    120000,
  );
  const run = readFileSync(join(home.agentDir, 'runs.jsonl'), 'utf8')
    .trim()
    .split('\n')
    .map((l) => JSON.parse(l))
    .at(-1);
  assert.equal(run.stdin, 'Say your next instead of your first');

  await waitFor(async () => (await composition('#count-title'))?.text === 'Your next', 'the new text in the preview', 60000);
  assert.equal(await js('window.__gdKept'), 'kept', 'the page was not reloaded');
  assert.equal(await js(`document.querySelector('.preview-frame').__gdKept`), 'kept', 'the same preview frame');
  // The new document loaded cleanly, its timeline registered again.
  const done = await waitFor(
    () => js(`window.__previewLog.slice(arguments[0]).find((m) => m && m.type === 'done') ?? null`, from),
    'the new load',
  );
  assert.equal(done.error, null);
  assert.ok((await composition()).keys.includes('main'));
  assert.equal(await shown('.preview-error'), false);
  await screenshot('template-edited.png');
});

// The check above proves something only if an error a timeline callback throws at one of its
// times reaches the page: the HyperFrames runtime catches those itself.
test('a timeline callback that throws late in the timeline is reported by the check and while playing', async () => {
  await openRuntimeFrame(d);
  const FAULT = 'RangeError: no frame here';
  for (const type of ['module', 'text/javascript']) {
    const html = `<!doctype html><html><head></head><body>
      <div id="root" data-composition-id="main" data-width="1080" data-height="1920" data-duration="4"><div id="n"></div></div>
      <script type="${type}">
        const clock = { t: 0 };
        const draw = () => {
          if (clock.t > 3.3 && clock.t < 3.7) throw new RangeError('no frame here');
          document.getElementById('n').textContent = clock.t.toFixed(2);
        };
        const tl = gsap.timeline({ paused: true });
        tl.to(clock, { t: 4, duration: 4, ease: 'none', onUpdate: draw }, 0);
        window.__timelines.main = tl;
      </script></body></html>`;
    // The check, sent as soon as the load is answered, reaches 3.5 s long before playing does.
    assert.equal((await load(d, html, 'main')).answer.error, null, type);
    const checked = await request(d, { type: 'check', times: [0, 1, 2, 3.5, 3.95] });
    assert.deepEqual([checked.answer.error, checked.errors], [FAULT, [FAULT]], type);
    // Played from the start, the timeline reaches the fault by itself.
    const replayed = await load(d, html, 'main');
    assert.equal(replayed.answer.error, null, type);
    const from = await js('window.__runtime.log.length');
    await waitFor(
      () =>
        js(
          `window.__runtime.log.slice(arguments[0]).some((m) => m.fromFrame && m.data.type === 'error' && m.data.message === arguments[1])`,
          from,
          FAULT,
        ),
      `the error while ${type} plays`,
      20000,
    );
  }
  await d.executeScript(`document.getElementById('runtime-under-test').remove()`);
});
