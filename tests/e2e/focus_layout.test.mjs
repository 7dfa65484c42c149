// The page for a person at the keyboard, in the real window: an open dialog holds the focus
// (nothing behind it takes it, Tab cycles inside, the opener has it back after close), a project
// is deleted with keys alone, focus rings show for keys and not for the pointer; a chat holding
// a 400-letter word and a long address never scrolls sideways; the toast stands apart from the
// render bar, closes from the keyboard and keeps clear of a dialog; the window's content cannot
// be made smaller than 900 x 600; the narration balance is never cut, a long render failure
// scrolls in its box under a stage that keeps its size, and the stage's corners are drawn over a
// playing composition.
// Screenshots in both themes go to GD_ARTIFACTS.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { artifacts, invoke, openApp, privateHome, screenshots, visibleWindow, waitFor } from './harness.mjs';
import { startVendor } from './fixtures/vendor.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const js = (driver, expression, ...args) => driver.executeScript(`return (${expression})`, ...args);
const shown = (driver, selector) => js(driver, `!!document.querySelector(arguments[0])`, selector);
const text = (driver, selector) => js(driver, `document.querySelector(arguments[0])?.textContent ?? null`, selector);
const xdotoolGeometry = (id) =>
  Object.fromEntries(
    execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { encoding: 'utf8' })
      .trim()
      .split('\n')
      .map((l) => l.split('='))
      .map(([k, v]) => [k, Number(v)]),
  );
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A private home with the stand-in agents on the tool search path and the test build's dialog
// answers in a folder of its own.
function home() {
  const h = privateHome();
  h.agentDir = join(h.dir, 'agent');
  h.dialogs = join(h.dir, 'dialogs');
  mkdirSync(h.agentDir);
  mkdirSync(h.dialogs);
  Object.assign(h.env, { FAKE_AGENT_DIR: h.agentDir, GLIMMERDECK_TEST_DIALOGS: h.dialogs, LANG: 'en_US.UTF-8' });
  const bin = join(h.env.HOME, '.local', 'bin');
  mkdirSync(bin, { recursive: true });
  for (const name of ['claude', 'codex']) symlinkSync(join(here, 'fixtures', 'agents', 'fake-agent.mjs'), join(bin, name));
  h.runs = () => {
    const file = join(h.agentDir, 'runs.jsonl');
    return existsSync(file) ? readFileSync(file, 'utf8').trim().split('\n') : [];
  };
  h.answerDialog = (kind, answer) => writeFileSync(join(h.dialogs, `${kind}.json`), JSON.stringify(answer));
  return h;
}

// The engine at the expected version with a renderer that answers, so that the studio opens.
function placeEngine(h, version) {
  const engine = join(h.dataDir, 'engine', 'node_modules', 'hyperframes');
  mkdirSync(join(engine, 'bin'), { recursive: true });
  writeFileSync(join(engine, 'package.json'), JSON.stringify({ name: 'hyperframes', version }));
  copyFileSync(join(here, 'fixtures', 'engine', 'hyperframes.mjs'), join(engine, 'bin', 'hyperframes.mjs'));
}

// Real key presses through the web view.
async function press(driver, ...keys) {
  await driver
    .actions()
    .sendKeys(...keys)
    .perform();
}

// Once the dialogs' fade-in has finished (the driver draws few frames a second).
const settled = (driver) =>
  waitFor(
    () => js(driver, `document.getAnimations().every((a) => a.playState === 'finished' || a.effect?.getTiming().iterations === Infinity)`),
    'the animations finished',
  );

// Shift+Tab, with Shift held down through the Tab.
async function shiftTab(driver) {
  await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
}

// A description of the focused element: its class and text or label.
const focused = (d) =>
  js(
    d,
    `(() => { const a = document.activeElement; if (!a || a === document.body) return 'body';
    return a.className + ' ' + (a.getAttribute('aria-label') || a.textContent.trim()).slice(0, 40); })()`,
  );
const focusIn = (d, selector) => js(d, `!!document.activeElement?.closest(arguments[0])`, selector);

describe('the page at the keyboard', () => {
  let h;
  let app;
  let d;

  before(async () => {
    h = home();
    app = await openApp(h);
    d = app.driver;
    await waitFor(() => shown(d, '.workspace'), 'the first screen');
    placeEngine(h, JSON.parse((await invoke(d, 'deps_status')).ok).engineExpected);
    await d.executeScript('location.reload()');
    await waitFor(() => shown(d, '.studio .idea:enabled'), 'the studio with its ideas');
  });

  after(async () => {
    await app?.close();
    await h?.remove();
  });

  test('Settings holds the focus: nothing behind it takes it, Tab cycles inside, the opener has it back', async () => {
    const opener = await d.findElement(By.xpath(`//aside//button[normalize-space(.)='Settings']`));
    await d.executeScript('arguments[0].focus()', opener);
    await press(d, Key.ENTER);
    await waitFor(() => shown(d, '.settings'), 'the settings dialog');
    assert.equal(await focusIn(d, '.settings'), true, `the focus is on ${await focused(d)}`);

    // Forwards and backwards, twice round: every stop is inside the dialog and both ends wrap.
    const controls = await js(d, `document.querySelectorAll('.settings button, .settings select, .settings input').length`);
    const stops = new Set();
    for (let i = 0; i < controls * 2 + 2; i++) {
      await press(d, Key.TAB);
      assert.equal(await focusIn(d, '.settings'), true, `Tab ${i + 1} left the dialog for ${await focused(d)}`);
      stops.add(await focused(d));
    }
    assert.ok(stops.size >= 6, `Tab reached ${[...stops].join(', ')}`);
    for (let i = 0; i < controls * 2 + 2; i++) {
      await press(d, Key.SHIFT, Key.TAB, Key.NULL);
      assert.equal(await focusIn(d, '.settings'), true, `Shift+Tab ${i + 1} left the dialog for ${await focused(d)}`);
    }

    // What is behind can take neither the focus nor a press: the idea stays unsent.
    await d.executeScript(`document.querySelector('.idea').focus()`);
    assert.equal(await focusIn(d, '.settings'), true, 'an idea behind the dialog took the focus');
    assert.equal(await js(d, `document.querySelector('.idea').closest('[inert]') !== null`), true);
    assert.equal(await js(d, `document.querySelector('.project-list, .sidebar').closest('[inert]') !== null`), true);
    await press(d, Key.ENTER);
    await sleep(500);
    await press(d, Key.ESCAPE);
    await waitFor(async () => !(await shown(d, '.settings')), 'the dialog closed');
    assert.equal(await focused(d), 'icon-text Settings');
    assert.equal(await js(d, `document.querySelectorAll('[inert]').length`), 0);
    // Only the AI section's question for the model list ran, never a turn.
    assert.deepEqual(
      h
        .runs()
        .map((r) => JSON.parse(r))
        .filter((r) => r.stdin !== ''),
      [],
      'no agent turn started behind the dialog',
    );
  });

  test("What's new over Settings holds the focus, and gives it back to its button inside Settings", async () => {
    await d.executeScript(`[...document.querySelectorAll('aside button')].find((b) => b.textContent.trim() === 'Settings').focus()`);
    await press(d, Key.ENTER);
    await waitFor(() => shown(d, '.settings'), 'the settings dialog');
    await d.executeScript(`document.querySelector('[data-section="about"]').focus()`);
    await press(d, Key.ENTER);
    const whatsNewButton = await waitFor(
      () => js(d, `[...document.querySelectorAll('.settings button')].find((b) => b.textContent.trim() === "What's new") ?? null`),
      "the What's new button",
    );
    await d.executeScript('arguments[0].focus()', whatsNewButton);
    await press(d, Key.ENTER);
    await waitFor(() => shown(d, '.whats-new'), "What's new");
    assert.equal(await focusIn(d, '.whats-new'), true, `the focus is on ${await focused(d)}`);
    for (let i = 0; i < 4; i++) {
      await press(d, Key.TAB);
      assert.equal(await focusIn(d, '.whats-new'), true, `Tab ${i + 1} left What's new for ${await focused(d)}`);
    }
    assert.equal(await js(d, `document.querySelector('.settings').closest('[inert]') !== null`), true);
    await press(d, Key.ESCAPE);
    await waitFor(async () => !(await shown(d, '.whats-new')), "What's new closed");
    assert.equal(await focused(d), "pill pill-quiet What's new");
    assert.equal(await js(d, `document.querySelector('.settings').closest('[inert]') === null`), true);
    await press(d, Key.ESCAPE);
    await waitFor(async () => !(await shown(d, '.settings')), 'the dialog closed');
    assert.equal(await focused(d), 'icon-text Settings');
  });

  test('a focus ring in the text colour for keys, none for the pointer', async () => {
    const ring = (selector) =>
      js(
        d,
        `(() => { const s = getComputedStyle(document.querySelector(arguments[0])); return [s.outlineStyle, s.outlineColor]; })()`,
        selector,
      );
    await d.findElement(By.css('.new-video')).click();
    await waitFor(() => js(d, `document.querySelectorAll('.project-item').length === 1`), 'the new project');
    assert.deepEqual((await ring('.new-video'))[0], 'none');
    await press(d, Key.TAB);
    const [style, colour] = await ring(':focus');
    assert.equal(style, 'solid');
    assert.equal(
      colour,
      await js(
        d,
        `(() => { const p = document.createElement('p'); p.style.color = 'var(--foreground)';
      document.body.append(p); const c = getComputedStyle(p).color; p.remove(); return c; })()`,
      ),
    );
  });

  test('a chat with a 400-letter word and a long address wraps inside the 400 px column', async () => {
    const word = 'a'.repeat(400);
    const address = `https://example.com/${'very-long-path-segment/'.repeat(12)}?query=${'x'.repeat(80)}`;
    const composer = await d.findElement(By.css('.composer textarea'));
    await composer.sendKeys(`${word} ${address}`, Key.ENTER);
    await waitFor(
      () => js(d, `[...document.querySelectorAll('.message-assistant')].some((m) => m.textContent.includes('Your video is ready.'))`),
      'the reply',
      120000,
    );
    const log = await js(
      d,
      `(() => { const l = document.querySelector('.chat-log');
      return { client: l.clientWidth, scroll: l.scrollWidth, column: document.querySelector('.chat').getBoundingClientRect().width,
        widest: Math.max(...[...l.querySelectorAll('.message, .message p, .activity li')].map((e) => e.getBoundingClientRect().right))
          - l.getBoundingClientRect().left }; })()`,
    );
    assert.equal(log.column, 400);
    assert.ok(log.scroll <= log.client, `the log scrolls sideways: ${JSON.stringify(log)}`);
    assert.ok(log.widest <= log.client, `a message reaches past the log: ${JSON.stringify(log)}`);
    await screenshots(d, 'focus-layout-long-words');
  });

  test('the toast stands clear of the render bar', async () => {
    await waitFor(
      () => js(d, `[...document.querySelectorAll('.render-bar button')].some((b) => b.textContent.includes('Save to publish'))`),
      'Save to publish',
    );
    // A second project whose folder goes away: opening it fails into the toast.
    const first = await js(d, `document.querySelector('.project-item.active').dataset.project`);
    await d.findElement(By.css('.new-video')).click();
    await waitFor(() => js(d, `document.querySelectorAll('.project-item').length === 2`), 'the second project');
    const second = await js(
      d,
      `[...document.querySelectorAll('.project-item')].map((e) => e.dataset.project).find((id) => id !== arguments[0])`,
      first,
    );
    await d.findElement(By.css(`.project-item[data-project="${first}"] .project-name`)).click();
    await waitFor(
      () => js(d, `[...document.querySelectorAll('.render-bar button')].some((b) => b.textContent.includes('Save to publish'))`),
      'Save to publish',
    );
    rmSync(join(h.dataDir, 'projects', second), { recursive: true, force: true });
    await d.findElement(By.css(`.project-item[data-project="${second}"] .project-name`)).click();
    await waitFor(() => shown(d, '.toast'), 'the toast');
    const apart = await js(
      d,
      `(() => { const t = document.querySelector('.toast').getBoundingClientRect();
      const b = document.querySelector('.render-bar').getBoundingClientRect();
      const c = document.querySelector('.composer').getBoundingClientRect();
      const clear = (r) => t.bottom + 16 <= r.top || r.bottom + 16 <= t.top || t.right + 16 <= r.left || r.right + 16 <= t.left;
      return { bar: clear(b), composer: clear(c), shadow: getComputedStyle(document.querySelector('.toast')).boxShadow }; })()`,
    );
    assert.equal(apart.bar, true, 'the toast touches the render bar');
    assert.equal(apart.composer, true, 'the toast touches the composer');
    assert.notEqual(apart.shadow, 'none');
    await screenshots(d, 'focus-layout-toast');
    await d.findElement(By.css('.toast')).click();
    await waitFor(async () => !(await shown(d, '.toast')), 'the toast dismissed');
  });

  test('the toast is announced, closes with its button and Escape, and over Settings at 900 x 600 keeps clear of the dialog', async () => {
    // A project whose folder goes away: opening it fails into the toast.
    const vanishing = async () => {
      const known = await js(d, `[...document.querySelectorAll('.project-item')].map((e) => e.dataset.project)`);
      const other = await js(d, `document.querySelector('.project-item.active').dataset.project`);
      await d.findElement(By.css('.new-video')).click();
      const id = await waitFor(
        () =>
          js(
            d,
            `[...document.querySelectorAll('.project-item')].map((e) => e.dataset.project).find((id) => !arguments[0].includes(id)) ?? null`,
            known,
          ),
        'the new project',
      );
      await waitFor(
        () => js(d, `document.querySelector('.project-item.active')?.dataset.project === arguments[0]`, id),
        'the new project open',
      );
      await d.findElement(By.css(`.project-item[data-project="${other}"] .project-name`)).click();
      await waitFor(
        () => js(d, `document.querySelector('.project-item.active')?.dataset.project === arguments[0]`, other),
        'the other project open',
      );
      rmSync(join(h.dataDir, 'projects', id), { recursive: true, force: true });
      await d.findElement(By.css(`.project-item[data-project="${id}"] .project-name`)).click();
      await waitFor(() => shown(d, '.toast'), 'the toast');
    };
    await vanishing();
    assert.deepEqual(
      await js(
        d,
        `(() => { const a = document.querySelector('.toast [role="alert"]');
      return [a.textContent, a.getAttribute('aria-live'), document.querySelector('.toast button').getAttribute('aria-label')]; })()`,
      ),
      ['That project no longer exists.', 'assertive', 'Close message'],
    );
    // Escape with the focus anywhere on the page closes it.
    await d.executeScript(`document.querySelector('.composer textarea').focus()`);
    await press(d, Key.ESCAPE);
    await waitFor(async () => !(await shown(d, '.toast')), 'the toast closed by Escape');

    // At the window's smallest, Settings opened over a toast lies below it, clear of it.
    const id = await visibleWindow('Glimmerdeck');
    const size = () => js(d, `[window.innerWidth, window.innerHeight]`);
    const [width] = await size();
    const frame = xdotoolGeometry(id);
    // Asked for less, the window stops at its smallest.
    execFileSync('xdotool', ['windowsize', '--sync', id, '400', '300']);
    await waitFor(async () => (await size()).join() === '900,600', 'the smallest window');
    try {
      await vanishing();
      const settings = await d.findElement(By.xpath(`//aside//button[normalize-space(.)='Settings']`));
      await d.executeScript('arguments[0].focus()', settings);
      await press(d, Key.ENTER);
      await waitFor(() => shown(d, '.settings'), 'the settings dialog');
      await d.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))');
      const rects = await js(
        d,
        `(() => { const r = (s) => { const b = document.querySelector(s).getBoundingClientRect();
        return { top: b.top, bottom: b.bottom, left: b.left, right: b.right }; };
        return { toast: r('.toast'), header: r('.settings-header'), dialog: r('.settings'), actions: r('.settings .dialog-actions') }; })()`,
      );
      assert.ok(rects.toast.bottom <= rects.dialog.top, `the toast covers the dialog: ${JSON.stringify(rects)}`);
      assert.ok(rects.actions.bottom <= 600, `the dialog's buttons leave the window: ${JSON.stringify(rects)}`);

      // The toast's close button is in the dialog's Tab cycle; Escape there closes the toast
      // alone, and the focus goes back into the dialog.
      assert.equal(await focusIn(d, '.settings'), true, `the focus is on ${await focused(d)}`);
      await shiftTab(d);
      assert.equal(await focusIn(d, '.toast'), true, `Shift+Tab went to ${await focused(d)}`);
      assert.equal(await js(d, `document.activeElement.matches(':focus-visible')`), true);
      await press(d, Key.TAB);
      assert.equal(await focusIn(d, '.settings'), true, `Tab from the toast went to ${await focused(d)}`);
      await shiftTab(d);
      assert.equal(await focusIn(d, '.toast'), true);
      await settled(d);
      await screenshots(d, 'focus-layout-toast-over-settings');
      await press(d, Key.ESCAPE);
      await waitFor(async () => !(await shown(d, '.toast')), 'the toast closed by Escape in it');
      assert.equal(await shown(d, '.settings'), true, 'the dialog stays');
      assert.equal(await focusIn(d, '.settings'), true, `the focus went to ${await focused(d)}`);
      // Without the toast the dialog takes its whole height again.
      await waitFor(
        () => js(d, `document.querySelector('.settings').getBoundingClientRect().top < arguments[0]`, rects.dialog.top),
        'the dialog centred',
      );
      await press(d, Key.ESCAPE);
      await waitFor(async () => !(await shown(d, '.settings')), 'the dialog closed');

      // Enter on the close button closes it too.
      await vanishing();
      await d.executeScript(`document.querySelector('.toast button').focus()`);
      await press(d, Key.ENTER);
      await waitFor(async () => !(await shown(d, '.toast')), 'the toast closed by its button');
    } finally {
      execFileSync('xdotool', ['windowsize', '--sync', id, String(frame.WIDTH), String(frame.HEIGHT)]);
      await waitFor(async () => (await size())[0] === width, 'the window back to its size');
    }
  });

  test('a project is deleted with keys alone', async () => {
    // A second project, so that one is left to take the focus.
    const known = await js(d, `[...document.querySelectorAll('.project-item')].map((e) => e.dataset.project)`);
    await d.findElement(By.css('.new-video')).click();
    await waitFor(
      () => js(d, `!arguments[0].includes(document.querySelector('.project-item.active')?.dataset.project)`, known),
      'one more project',
    );
    const before = await js(d, `[...document.querySelectorAll('.project-item')].map((e) => e.dataset.project)`);
    const target = await js(d, `document.querySelector('.project-item.active').dataset.project`);
    h.answerDialog('message', 'Yes');
    const deleteShown = () => js(d, `getComputedStyle(document.querySelector('.project-item.active .icon-button')).opacity`);
    // Clicked, the name keeps the focus but shows neither a ring nor the delete button.
    await d.findElement(By.css('.project-item.active .project-name')).click();
    await d
      .actions()
      .move({ origin: await d.findElement(By.css('.titlebar')) })
      .perform();
    assert.equal(await deleteShown(), '0');
    await press(d, Key.TAB);
    assert.equal(
      await js(d, `document.activeElement === document.querySelector('.project-item.active .icon-button')`),
      true,
      `Tab went to ${await focused(d)}`,
    );
    assert.equal(await js(d, `document.activeElement.matches(':focus-visible')`), true);
    assert.equal(await deleteShown(), '1');
    await screenshots(d, 'focus-layout-delete-focused');
    await press(d, Key.ENTER);
    await waitFor(() => js(d, `!document.querySelector('.project-item[data-project="' + arguments[0] + '"]')`, target), 'the project gone');
    assert.ok(before.includes(target));
    assert.equal(existsSync(join(h.dataDir, 'projects', target)), false);
    // The focus goes to the next project in the list (the one before it when it was the last),
    // with its ring, not to the page.
    const left = await js(d, `[...document.querySelectorAll('.project-item')].map((e) => e.dataset.project)`);
    const at = before.indexOf(target);
    const next = before.slice(at + 1).find((id) => left.includes(id)) ?? before.slice(0, at).findLast((id) => left.includes(id));
    assert.ok(next, `projects left: ${left}`);
    await waitFor(() => js(d, `document.activeElement !== document.body`), 'the focus placed');
    assert.equal(
      await js(d, `document.activeElement.closest('.project-item')?.dataset.project ?? document.activeElement.className`),
      next,
      `the focus is on ${await focused(d)}`,
    );
    assert.equal(await js(d, `document.activeElement.className`), 'project-name');
    assert.equal(await js(d, `document.activeElement.matches(':focus-visible')`), true);
  });

  test("the window's content cannot be made smaller than 900 x 600", async () => {
    const id = await visibleWindow('Glimmerdeck');
    const size = () => js(d, `[window.innerWidth, window.innerHeight]`);
    assert.equal((await size())[0], 1280);
    execFileSync('xdotool', ['windowsize', '--sync', id, '400', '300']);
    // The window shrinks to its minimum, which it may reach in more than one step.
    await waitFor(async () => JSON.stringify(await size()) === '[900,600]', 'the window at its minimum').catch(async () =>
      assert.deepEqual(await size(), [900, 600]),
    );
    const frame = xdotoolGeometry(id);
    assert.ok(frame.WIDTH >= 900 && frame.HEIGHT >= 600, `the window is ${frame.WIDTH} x ${frame.HEIGHT}`);
    execFileSync('xdotool', ['windowsize', '--sync', id, '1100', '760']);
    await waitFor(async () => (await size())[0] > 1000, 'the window larger again');
  });
});

// A stand-in engine whose render fails the way a long failure reads: six long lines on its error
// output (the most a failure message keeps), then exit 1.
const FAILING_ENGINE = `
const [command] = process.argv.slice(2);
if (command === 'browser') console.log('/usr/bin/chromium');
if (command === 'render') {
  for (let i = 1; i <= 6; i++)
    console.error('Error ' + i + ': the frame could not be captured because ' + 'the page kept the browser busy past its deadline, '.repeat(6));
  process.exit(1);
}
`;

const key = 'gd_' + 'K'.repeat(39) + 'k9-_';

// The stage's box, the render bar's and the failed message's, rounded to device pixels.
const stageLayout = (d) =>
  js(
    d,
    `(() => { const box = (s) => { const e = document.querySelector(s); if (!e) return null;
  const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, width: Math.round(r.width), height: Math.round(r.height) }; };
  const p = document.querySelector('.render-failed p');
  let line = null;
  if (p) { const range = document.createRange(); range.selectNodeContents(p); line = range.getClientRects()[0].height; }
  return { stage: box('.preview-stage'), bar: box('.render-bar'), message: box('.render-failed p'),
    scrolls: p ? p.scrollHeight > p.clientHeight : null, lineHeight: line }; })()`,
  );

describe('numbers, failures and the stage keep their room', () => {
  let h;
  let vendor;
  let app;
  let d;
  let windowId;
  let project;
  const size = () => js(d, `[window.innerWidth, window.innerHeight]`);
  // The window as it opened (its frame, and the page's size in it), and at its smallest: asked
  // for less, it stops at a page of 900 x 600.
  let frame;
  let full;
  const smallest = [900, 600];
  const resize = async (page) => {
    const [w, h] = page === smallest ? [400, 300] : [frame.WIDTH, frame.HEIGHT];
    execFileSync('xdotool', ['windowsize', '--sync', windowId, String(w), String(h)]);
    await waitFor(async () => (await size()).join() === page.join(), `the page at ${page.join(' x ')}`);
    await d.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))');
  };

  before(async () => {
    vendor = await startVendor({
      keys: [key],
      usage: { plan: 'pro', planName: 'Pro', periodEnd: '2026-03-05T20:00:00Z', voiceUsd: 0.72, voicePlanUsd: 7.2 },
    });
    h = home();
    h.env.GLIMMERDECK_API_URL = vendor.url + '/';
    mkdirSync(h.dataDir, { recursive: true });
    writeFileSync(join(h.dataDir, 'account.json'), JSON.stringify({ apiKey: key, email: 'maria@example.com' }));
    app = await openApp(h);
    d = app.driver;
    await waitFor(() => shown(d, '.workspace'), 'the first screen');
    const version = JSON.parse((await invoke(d, 'deps_status')).ok).engineExpected;
    placeEngine(h, version);
    writeFileSync(join(h.dataDir, 'engine', 'node_modules', 'hyperframes', 'bin', 'hyperframes.mjs'), FAILING_ENGINE);
    const created = JSON.parse((await invoke(d, 'project_create')).ok);
    project = { id: created.id, dir: JSON.parse((await invoke(d, 'project_load', { id: created.id })).ok).dir };
    writeFileSync(join(project.dir, 'index.html'), readFileSync(join(here, 'fixtures', 'compositions', 'good.html'), 'utf8'));
    await d.executeScript('location.reload()');
    await waitFor(() => shown(d, '.render-bar .pill-wide'), 'the studio with its composition');
    windowId = await visibleWindow('Glimmerdeck');
    frame = xdotoolGeometry(windowId);
    full = await size();
  });

  after(async () => {
    await app?.close();
    await vendor?.close();
    await h?.remove();
  });

  test('the narration balance shows whole in English and Spanish, at full size and at 900 x 600', async () => {
    const openAccount = async () => {
      await d.executeScript(`document.querySelector('.sidebar-footer button:last-child').click()`);
      await waitFor(() => shown(d, '.settings'), 'the settings dialog');
      await d.findElement(By.css('.settings-nav [data-section="account"]')).click();
      await waitFor(() => shown(d, '.account-meter'), 'the balance');
    };
    const closeSettings = async () => {
      await d.findElement(By.css('.settings-close')).click();
      await waitFor(async () => !(await shown(d, '.settings')), 'the dialog closed');
    };
    const balance = () =>
      js(
        d,
        `(() => { const v = document.querySelector('.setting-row:has(+ .account-meter) > .muted');
      const row = v.parentElement.getBoundingClientRect(); const r = v.getBoundingClientRect();
      return { text: v.textContent, scroll: v.scrollWidth, client: v.clientWidth, inside: r.left >= row.left && r.right <= row.right + 0.5,
        lines: (() => { const range = document.createRange(); range.selectNodeContents(v);
          return new Set([...range.getClientRects()].map((l) => Math.round(l.top))).size; })() }; })()`,
      );
    try {
      for (const [language, amount] of [
        ['en', '10 min of 100 min'],
        ['es', '10 min de 100 min'],
      ]) {
        await openAccount();
        if (language === 'es') {
          await d.findElement(By.css('.settings-nav [data-section="general"]')).click();
          await (await d.findElement(By.css('.settings-content select option[value="es"]'))).click();
          await waitFor(async () => (await text(d, '.settings-header h2')) === 'Configuración', 'the page in Spanish');
          await d.findElement(By.css('.settings-nav [data-section="account"]')).click();
          await waitFor(() => shown(d, '.account-meter'), 'the balance in Spanish');
        }
        for (const page of [full, smallest]) {
          await resize(page);
          const [width, height] = page;
          const b = await balance();
          assert.equal(b.text, amount);
          assert.ok(b.scroll <= b.client, `the amount is cut at ${width} x ${height} in ${language}: ${JSON.stringify(b)}`);
          assert.ok(b.inside, `the amount leaves its row at ${width} x ${height} in ${language}: ${JSON.stringify(b)}`);
          assert.equal(b.lines, 1, `the amount breaks at ${width} x ${height} in ${language}`);
        }
        await settled(d);
        await screenshots(d, `focus-layout-balance-${language}`);
        await closeSettings();
        await resize(full);
      }
    } finally {
      await resize(full);
      await d.executeScript(`localStorage.clear()`);
      await d.executeScript('location.reload()');
      await waitFor(() => shown(d, '.render-bar .pill-wide'), 'the studio again');
      await waitFor(async () => (await text(d, '.render-bar .pill-wide')) === 'Save to publish', 'the page in English again');
    }
  });

  test('a long render failure scrolls within four lines, and the stage keeps its size', async () => {
    const idle = {};
    for (const page of [full, smallest]) {
      await resize(page);
      idle[page[0]] = await stageLayout(d);
    }
    await resize(full);
    await d.findElement(By.css('.render-bar .pill-wide')).click();
    await waitFor(() => shown(d, '.render-failed'), 'the failed render');
    assert.match(await text(d, '.render-failed p'), /^Saving the video failed\. /);
    try {
      for (const page of [full, smallest]) {
        await resize(page);
        const width = page[0];
        const failed = await stageLayout(d);
        const seen = JSON.stringify({ idle: idle[width], failed });
        assert.equal(failed.scrolls, true, `the message does not scroll: ${seen}`);
        assert.ok(failed.message.height <= 4 * failed.lineHeight + 1, `the message is higher than four lines: ${seen}`);
        // The bar grows by the failure block alone, so the stage loses no more than that block.
        const block = await js(d, `document.querySelector('.render-failed').getBoundingClientRect().height`);
        assert.ok(idle[width].stage.height - failed.stage.height <= block + 8 + 1, `the stage shrinks past the block: ${seen}`);
        assert.ok(failed.stage.height >= 0.6 * idle[width].stage.height, `the stage is squeezed: ${seen}`);
        if (width === 900) await screenshots(d, 'focus-layout-render-failure-900x600');
        else await screenshots(d, 'focus-layout-render-failure');
      }
      // The keys reach the message and scroll it.
      await d.executeScript(`document.querySelector('.render-failed p').focus()`);
      await press(d, Key.END);
      await waitFor(() => js(d, `document.querySelector('.render-failed p').scrollTop > 0`), 'the message scrolled by the keys');
    } finally {
      await resize(full);
    }
  });

  test('the stage draws its rounded corners over a playing composition', async () => {
    await waitFor(async () => !(await shown(d, '.preview-error')) && (await shown(d, '.preview-frame')), 'the playing preview');
    const frame = await d.findElement(By.css('.preview-frame'));
    await d.switchTo().frame(frame);
    try {
      await waitFor(
        () =>
          d.executeScript(
            `const p = document.querySelector('hyperframes-player'); return !!p && (p.getAttribute('srcdoc') || '').includes('data-composition-id="good"')`,
          ),
        'the composition in the player',
      );
    } finally {
      await d.switchTo().defaultContent();
    }
    await screenshots(d, 'focus-layout-stage-corners');
    const stage = await js(
      d,
      `(() => { const r = document.querySelector('.preview-stage').getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()`,
    );
    writeFileSync(join(artifacts, 'focus-layout-stage-corners.json'), JSON.stringify(stage));
  });
});
