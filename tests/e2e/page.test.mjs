// The page's frame in the real application: where it starts (setup or studio), the design
// tokens of both themes, the Spanish choice kept across a restart with its chunk fetched once, a
// failed start with its Retry, dialogs without their entrance animation when the system asks for
// reduced motion, and no content-security-policy violation through any of it. Screenshots of
// both themes are saved to GD_ARTIFACTS, named frame-*.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { artifacts, installStandInTools, invoke, openApp, privateHome, screenshots, visibleWindow, waitFor } from './harness.mjs';

const homes = [];
after(async () => {
  for (const home of homes) await home.remove();
});

function home(extraEnv = {}) {
  const h = privateHome();
  Object.assign(h.env, extraEnv);
  homes.push(h);
  return h;
}

// The tokens of both themes, as the stylesheet must give them on the root element.
const TOKENS = {
  light: {
    '--background': '#fcfcfc',
    '--foreground': '#0a0a0a',
    '--muted': '#6b6a68',
    '--surface': '#f5f4f3',
    '--surface-raised': '#ffffff',
    '--line': '#e8e6e3',
    '--accent': '#0a0a0a',
    '--accent-foreground': '#ffffff',
    '--danger': '#c4321c',
    '--sidebar-width': '240px',
    '--titlebar-height': '44px',
  },
  dark: {
    '--background': '#0b0b0b',
    '--foreground': '#f4f3f1',
    '--muted': '#9a9894',
    '--surface': '#151515',
    '--surface-raised': '#1c1c1c',
    '--line': '#2a2928',
    '--accent': '#f4f3f1',
    '--accent-foreground': '#0a0a0a',
    '--danger': '#ff7a63',
    '--sidebar-width': '240px',
    '--titlebar-height': '44px',
  },
};

// Every policy violation the page has reported since it loaded: a test build records them from
// the page's first moment.
function violations(driver) {
  return driver.executeScript('return window.__gdPolicyViolations');
}

const shown = (driver, selector) => driver.executeScript(`return !!document.querySelector(${JSON.stringify(selector)})`);
const text = (driver, selector) =>
  driver.executeScript(`const e = document.querySelector(${JSON.stringify(selector)}); return e ? e.textContent : null`);

// The screen as the system's theme draws it, when that theme is the subject.
async function screenshotAsIs(driver, name) {
  await driver.executeAsyncScript('document.fonts.ready.then(() => arguments[0]())');
  writeFileSync(join(artifacts, name), Buffer.from(await driver.takeScreenshot(), 'base64'));
}

async function tokens(driver) {
  return driver.executeScript(
    `
    const style = getComputedStyle(document.documentElement);
    return Object.fromEntries(arguments[0].map((t) => [t, style.getPropertyValue(t).trim().toLowerCase()]));`,
    Object.keys(TOKENS.light),
  );
}

// The Spanish chunk's fetches from the page's scheme since the log had `from` characters.
const spanishFetches = (h, from) =>
  (
    h
      .log()
      .slice(from)
      .match(/^page-request \/assets\/es-[^/\n]*\.js$/gm) || []
  ).length;

let engineVersion;
let readyHome;

test('a fresh data folder starts on the setup screen, in the light theme', async () => {
  const h = home();
  const app = await openApp(h);
  try {
    await waitFor(() => shown(app.driver, '.workspace'), 'the first screen');
    assert.equal(await shown(app.driver, '.setup'), true);
    assert.equal(await shown(app.driver, '.studio'), false);
    assert.equal(await text(app.driver, '.setup h1'), 'Set up Glimmerdeck');
    assert.equal(await app.driver.executeScript('return document.documentElement.dataset.theme'), 'light');
    assert.deepEqual(await tokens(app.driver), TOKENS.light);
    assert.equal(await app.driver.executeScript('return getComputedStyle(document.querySelector(".sidebar")).width'), '240px');
    assert.equal(await app.driver.executeScript('return getComputedStyle(document.querySelector(".titlebar")).height'), '44px');
    await app.driver.executeAsyncScript('document.fonts.ready.then(() => arguments[0]())');
    assert.equal(await app.driver.executeScript('return document.fonts.check("600 16px Figtree")'), true);
    await screenshots(app.driver, 'frame-setup');
    engineVersion = JSON.parse((await invoke(app.driver, 'deps_status')).ok).engineExpected;
    assert.deepEqual(await violations(app.driver), []);
  } finally {
    await app.close();
  }
});

test('with the engine and an agent present it starts in the studio; dark when the system is dark', async () => {
  readyHome = home();
  // The video engine at the version the application expects, with a renderer that answers.
  installStandInTools(readyHome, engineVersion, "if (process.argv[2] === 'browser') console.log('/usr/bin/chromium');\n");
  let app = await openApp(readyHome);
  try {
    await waitFor(() => shown(app.driver, '.workspace'), 'the first screen');
    assert.equal(await shown(app.driver, '.studio'), true);
    assert.equal(await shown(app.driver, '.setup'), false);
    assert.equal(await text(app.driver, '.titlebar .title'), 'Glimmerdeck');
    await screenshots(app.driver, 'frame-studio');
    assert.deepEqual(await violations(app.driver), []);
  } finally {
    await app.close();
  }
  readyHome.env.GTK_THEME = 'Adwaita:dark';
  app = await openApp(readyHome);
  try {
    await waitFor(() => shown(app.driver, '.workspace'), 'the first screen');
    assert.equal(await app.driver.executeScript('return document.documentElement.dataset.theme'), 'dark');
    assert.deepEqual(await tokens(app.driver), TOKENS.dark);
    assert.notEqual(await app.driver.executeScript('return getComputedStyle(document.querySelector(".logo-dark")).display'), 'none');
    assert.equal(await app.driver.executeScript('return getComputedStyle(document.querySelector(".logo-light")).display'), 'none');
    await screenshotAsIs(app.driver, 'frame-studio-system-dark.png');
    assert.deepEqual(await violations(app.driver), []);
  } finally {
    await app.close();
    delete readyHome.env.GTK_THEME;
  }
});

test('Spanish chosen in one run is still chosen after a restart; its chunk is fetched once', async () => {
  let from = readyHome.log().length;
  let app = await openApp(readyHome);
  try {
    await waitFor(() => shown(app.driver, '.workspace'), 'the first screen');
    assert.equal(spanishFetches(readyHome, from), 0);
    // Settings... from the application menu opens the dialog with its language picker.
    const id = await visibleWindow('Glimmerdeck');
    execFileSync('xdotool', ['windowfocus', '--sync', id]);
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+comma']);
    await waitFor(() => shown(app.driver, '.settings select'), 'the settings dialog');
    const choose = async (code) => {
      await app.driver.findElement(By.css(`.settings select option[value="${code}"]`)).click();
      await waitFor(async () => (await app.driver.executeScript('return document.documentElement.lang')) === code, code);
    };
    await choose('es');
    assert.equal(await text(app.driver, '.settings-header h2'), 'Configuración');
    assert.equal(await app.driver.executeScript('return localStorage.getItem("glimmerdeck-language")'), 'es');
    await choose('en');
    assert.equal(await text(app.driver, '.settings-header h2'), 'Settings');
    await choose('es');
    assert.equal(spanishFetches(readyHome, from), 1);
    await screenshots(app.driver, 'frame-settings-es');
    assert.deepEqual(await violations(app.driver), []);
  } finally {
    await app.close();
  }
  from = readyHome.log().length;
  app = await openApp(readyHome);
  try {
    await waitFor(() => shown(app.driver, '.workspace'), 'the first screen');
    assert.equal(await app.driver.executeScript('return document.documentElement.lang'), 'es');
    assert.equal(await text(app.driver, '.titlebar .title'), 'Glimmerdeck');
    assert.equal(spanishFetches(readyHome, from), 1);
    // A project still titled "New video" shows in Spanish in the title bar.
    const created = JSON.parse((await invoke(app.driver, 'project_create')).ok);
    await app.driver.executeScript('location.reload()');
    await waitFor(() => shown(app.driver, '.workspace'), 'the first screen after the reload');
    await waitFor(async () => (await text(app.driver, '.titlebar .title')) === 'Nuevo video', 'the Spanish title');
    assert.equal(created.title, 'New video');
    await screenshots(app.driver, 'frame-studio-es');
    assert.deepEqual(await violations(app.driver), []);
  } finally {
    await app.close();
  }
});

test('a start whose first call fails shows the message, and Retry recovers', async () => {
  const failure = join(tmpdir(), `gd-fail-${process.pid}`);
  writeFileSync(failure, 'Could not read settings.json: Is a directory');
  const h = home({ GLIMMERDECK_TEST_FAIL_SETTINGS: failure });
  const app = await openApp(h);
  try {
    await waitFor(() => shown(app.driver, '.start-failed'), 'the failed start');
    assert.equal(await text(app.driver, '.start-failed p'), 'Could not read settings.json: Is a directory');
    assert.equal(await shown(app.driver, '.workspace'), false);
    await screenshots(app.driver, 'frame-start-failed');
    assert.equal(await app.driver.executeScript('return document.fonts.check("16px Figtree")'), true);
    rmSync(failure);
    await app.driver.findElement(By.css('.start-failed button')).click();
    await waitFor(() => shown(app.driver, '.workspace'), 'the layout after Retry');
    assert.equal(await shown(app.driver, '.start-failed'), false);
    assert.deepEqual(await violations(app.driver), []);
    // The violation check does see a violation when there is one.
    await app.driver.executeScript(`const i = new Image(); i.src = 'http://127.0.0.1:9/outside.png'; document.body.appendChild(i);`);
    await waitFor(async () => (await violations(app.driver)).some((v) => v.startsWith('img-src')), 'the reported violation');
  } finally {
    rmSync(failure, { force: true });
    await app.close();
  }
});

// The animations the settings dialog and its backdrop run as they appear, and the pulses of a
// busy dot and of the chat's working line, as the stylesheet gives them.
async function motion(driver) {
  await driver.findElement(By.xpath('//aside[@class="sidebar"]//button[normalize-space(.)="Settings"]')).click();
  await waitFor(() => shown(driver, '.dialog-backdrop .settings'), 'the settings dialog');
  return driver.executeScript(`
    const dot = document.body.appendChild(Object.assign(document.createElement('span'), { className: 'busy-dot' }));
    const working = document.body.appendChild(Object.assign(document.createElement('p'), { className: 'working' }));
    const name = (e) => getComputedStyle(e).animationName;
    const result = {
      reduced: matchMedia('(prefers-reduced-motion: reduce)').matches,
      backdrop: name(document.querySelector('.dialog-backdrop')),
      dialog: name(document.querySelector('.dialog')),
      dot: name(dot),
      working: name(working),
    };
    dot.remove();
    working.remove();
    return result;`);
}

test('with reduced motion asked for, dialogs appear without animation while the pulses go on', async () => {
  const plain = home();
  let app = await openApp(plain);
  try {
    await waitFor(() => shown(app.driver, '.workspace'), 'the first screen');
    assert.deepEqual(await motion(app.driver), {
      reduced: false,
      backdrop: 'fade-in',
      dialog: 'dialog-in',
      dot: 'pulse',
      working: 'pulse',
    });
  } finally {
    await app.close();
  }
  // GTK's own switch for animations, which WebKitGTK reports to the page as reduced motion.
  const reduced = home();
  mkdirSync(join(reduced.env.XDG_CONFIG_HOME, 'gtk-3.0'), { recursive: true });
  writeFileSync(join(reduced.env.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=0\n');
  app = await openApp(reduced);
  try {
    await waitFor(() => shown(app.driver, '.workspace'), 'the first screen');
    assert.deepEqual(await motion(app.driver), { reduced: true, backdrop: 'none', dialog: 'none', dot: 'pulse', working: 'pulse' });
    assert.deepEqual(await violations(app.driver), []);
  } finally {
    await app.close();
  }
});
