// The page for a person at the keyboard, in the real window: an open dialog holds the focus
// (nothing behind it takes it, Tab cycles inside, the opener has it back after close), a project
// is deleted with keys alone, focus rings show for keys and not for the pointer; a chat holding
// a 400-letter word and a long address never scrolls sideways; the toast stands apart from the
// render bar; and the window's content cannot be made smaller than 900 x 600.
// Screenshots in both themes go to GD_ARTIFACTS.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { invoke, openApp, privateHome, screenshots, waitFor } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const js = (driver, expression, ...args) => driver.executeScript(`return (${expression})`, ...args);
const shown = (driver, selector) => js(driver, `!!document.querySelector(arguments[0])`, selector);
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
  await driver.actions().sendKeys(...keys).perform();
}

// A description of the focused element: its class and text or label.
const focused = (d) =>
  js(d, `(() => { const a = document.activeElement; if (!a || a === document.body) return 'body';
    return a.className + ' ' + (a.getAttribute('aria-label') || a.textContent.trim()).slice(0, 40); })()`);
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
    assert.deepEqual(h.runs().map((r) => JSON.parse(r)).filter((r) => r.stdin !== ''), [], 'no agent turn started behind the dialog');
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
      js(d, `(() => { const s = getComputedStyle(document.querySelector(arguments[0])); return [s.outlineStyle, s.outlineColor]; })()`, selector);
    await d.findElement(By.css('.new-video')).click();
    await waitFor(() => js(d, `document.querySelectorAll('.project-item').length === 1`), 'the new project');
    assert.deepEqual((await ring('.new-video'))[0], 'none');
    await press(d, Key.TAB);
    const [style, colour] = await ring(':focus');
    assert.equal(style, 'solid');
    assert.equal(colour, await js(d, `(() => { const p = document.createElement('p'); p.style.color = 'var(--foreground)';
      document.body.append(p); const c = getComputedStyle(p).color; p.remove(); return c; })()`));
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
    const log = await js(d, `(() => { const l = document.querySelector('.chat-log');
      return { client: l.clientWidth, scroll: l.scrollWidth, column: document.querySelector('.chat').getBoundingClientRect().width,
        widest: Math.max(...[...l.querySelectorAll('.message, .message p, .activity li')].map((e) => e.getBoundingClientRect().right))
          - l.getBoundingClientRect().left }; })()`);
    assert.equal(log.column, 400);
    assert.ok(log.scroll <= log.client, `the log scrolls sideways: ${JSON.stringify(log)}`);
    assert.ok(log.widest <= log.client, `a message reaches past the log: ${JSON.stringify(log)}`);
    await screenshots(d, 'focus-layout-long-words');
  });

  test('the toast stands clear of the render bar', async () => {
    await waitFor(() => js(d, `[...document.querySelectorAll('.render-bar button')].some((b) => b.textContent.includes('Save to publish'))`), 'Save to publish');
    // A second project whose folder goes away: opening it fails into the toast.
    const first = await js(d, `document.querySelector('.project-item.active').dataset.project`);
    await d.findElement(By.css('.new-video')).click();
    await waitFor(() => js(d, `document.querySelectorAll('.project-item').length === 2`), 'the second project');
    const second = await js(d, `[...document.querySelectorAll('.project-item')].map((e) => e.dataset.project).find((id) => id !== arguments[0])`, first);
    await d.findElement(By.css(`.project-item[data-project="${first}"] .project-name`)).click();
    await waitFor(() => js(d, `[...document.querySelectorAll('.render-bar button')].some((b) => b.textContent.includes('Save to publish'))`), 'Save to publish');
    rmSync(join(h.dataDir, 'projects', second), { recursive: true, force: true });
    await d.findElement(By.css(`.project-item[data-project="${second}"] .project-name`)).click();
    await waitFor(() => shown(d, '.toast'), 'the toast');
    const apart = await js(d, `(() => { const t = document.querySelector('.toast').getBoundingClientRect();
      const b = document.querySelector('.render-bar').getBoundingClientRect();
      const c = document.querySelector('.composer').getBoundingClientRect();
      const clear = (r) => t.bottom + 16 <= r.top || r.bottom + 16 <= t.top || t.right + 16 <= r.left || r.right + 16 <= t.left;
      return { bar: clear(b), composer: clear(c), shadow: getComputedStyle(document.querySelector('.toast')).boxShadow }; })()`);
    assert.equal(apart.bar, true, 'the toast touches the render bar');
    assert.equal(apart.composer, true, 'the toast touches the composer');
    assert.notEqual(apart.shadow, 'none');
    await screenshots(d, 'focus-layout-toast');
    await d.findElement(By.css('.toast')).click();
    await waitFor(async () => !(await shown(d, '.toast')), 'the toast dismissed');
  });

  test('a project is deleted with keys alone', async () => {
    const before = await js(d, `[...document.querySelectorAll('.project-item')].map((e) => e.dataset.project)`);
    const target = await js(d, `document.querySelector('.project-item.active').dataset.project`);
    h.answerDialog('message', 'Yes');
    const deleteShown = () => js(d, `getComputedStyle(document.querySelector('.project-item.active .icon-button')).opacity`);
    // Clicked, the name keeps the focus but shows neither a ring nor the delete button.
    await d.findElement(By.css('.project-item.active .project-name')).click();
    await d.actions().move({ origin: await d.findElement(By.css('.titlebar')) }).perform();
    assert.equal(await deleteShown(), '0');
    await press(d, Key.TAB);
    assert.equal(await js(d, `document.activeElement === document.querySelector('.project-item.active .icon-button')`), true,
      `Tab went to ${await focused(d)}`);
    assert.equal(await js(d, `document.activeElement.matches(':focus-visible')`), true);
    assert.equal(await deleteShown(), '1');
    await screenshots(d, 'focus-layout-delete-focused');
    await press(d, Key.ENTER);
    await waitFor(() => js(d, `!document.querySelector('.project-item[data-project="' + arguments[0] + '"]')`, target), 'the project gone');
    assert.ok(before.includes(target));
    assert.equal(existsSync(join(h.dataDir, 'projects', target)), false);
  });

  test("the window's content cannot be made smaller than 900 x 600", async () => {
    const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Glimmerdeck$'], { encoding: 'utf8' }).trim().split('\n')[0];
    const size = () => js(d, `[window.innerWidth, window.innerHeight]`);
    assert.equal((await size())[0], 1280);
    execFileSync('xdotool', ['windowsize', '--sync', id, '400', '300']);
    await waitFor(async () => (await size())[0] < 1280, 'the window smaller');
    await sleep(500);
    assert.deepEqual(await size(), [900, 600]);
    const frame = xdotoolGeometry(id);
    assert.ok(frame.WIDTH >= 900 && frame.HEIGHT >= 600, `the window is ${frame.WIDTH} x ${frame.HEIGHT}`);
    execFileSync('xdotool', ['windowsize', '--sync', id, '1100', '760']);
    await waitFor(async () => (await size())[0] > 1000, 'the window larger again');
  });
});
