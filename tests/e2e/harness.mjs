// Test harness: a private home for each test file, WebKitWebDriver driving the real
// application binary, and helpers to call the page's bridge from the test.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, existsSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Builder } from 'selenium-webdriver';

// Every time limit of the tests is a guard against a hang, never a measurement: generous, and
// stretched by GD_TEST_TIME_SCALE (a positive number, 1 when unset), the one setting that also
// scales the C++ tests' limits and the build's test timeouts.
export const TIME_SCALE = (() => {
  const value = Number(process.env.GD_TEST_TIME_SCALE);
  return Number.isFinite(value) && value > 0 && value < 1000 ? value : 1;
})();
// A time limit in milliseconds, stretched by the time scale.
export const scaled = (ms) => Math.round(ms * TIME_SCALE);

export const APP = process.env.GD_APP;
if (!APP) throw new Error('GD_APP must name the glimmerdeck binary');

// The application's version, which the page's package carries as the build does.
export const APP_VERSION = JSON.parse(readFileSync(new URL('../../web/package.json', import.meta.url), 'utf8')).version;

// Where the tests save their screenshots; every file name is prefixed by its test file's subject.
export const artifacts = process.env.GD_ARTIFACTS || join(tmpdir(), 'gd-e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

// A fresh home with its own XDG folders; the application's data folder lies inside.
export function privateHome() {
  const dir = mkdtempSync(join(tmpdir(), 'gd-e2e-'));
  const env = {
    ...process.env,
    HOME: join(dir, 'home'),
    XDG_DATA_HOME: join(dir, 'data'),
    XDG_CONFIG_HOME: join(dir, 'config'),
    XDG_STATE_HOME: join(dir, 'state'),
    XDG_CACHE_HOME: join(dir, 'cache'),
    GLIMMERDECK_TEST_HOOKS: '1',
    GLIMMERDECK_TEST_LOG: join(dir, 'test.log'),
    NO_AT_BRIDGE: '1',
  };
  for (const key of ['HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_STATE_HOME', 'XDG_CACHE_HOME'])
    mkdirSync(env[key], { recursive: true });
  return {
    dir,
    env,
    dataDir: join(env.XDG_DATA_HOME, 'app.glimmerdeck.desktop'),
    log: () => (existsSync(env.GLIMMERDECK_TEST_LOG) ? readFileSync(env.GLIMMERDECK_TEST_LOG, 'utf8') : ''),
    // WebKit's helper processes may still write their caches for a while after the
    // application ends; a folder that will not go is left to the system's temporary cleanup.
    async remove() {
      for (let i = 0; i < 100; i++) {
        try {
          rmSync(dir, { recursive: true, force: true });
          return;
        } catch {
          await new Promise((r) => setTimeout(r, 100));
        }
      }
    },
  };
}

// A stand-in file manager: the default handler of folders in the home's private XDG setup,
// which appends each address it is asked to open to the log file it answers.
export function installFakeFileManager(home) {
  const opener = join(home.dir, 'fake-opener.sh');
  const log = join(home.dir, 'opener.log');
  writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  mkdirSync(join(home.env.XDG_DATA_HOME, 'applications'), { recursive: true });
  writeFileSync(
    join(home.env.XDG_DATA_HOME, 'applications', 'gd-fake-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake file manager\nExec=${opener} %u\nMimeType=inode/directory;\n`,
  );
  writeFileSync(join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\ninode/directory=gd-fake-opener.desktop\n');
  return log;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// True for the errors a script meets when the document it runs in is being replaced: the
// check is asked again once the new document is there.
function duringNavigation(error) {
  return error?.name === 'NoSuchFrameError' || /unload event/.test(error?.message ?? '');
}

// Waits until `check` returns a truthy value. The limit (scaled) only guards against a hang:
// generous, since tests run under load.
export async function waitFor(check, what, timeoutMs = 120000) {
  const end = Date.now() + scaled(timeoutMs);
  for (;;) {
    let value;
    try {
      value = await check();
    } catch (error) {
      if (!duringNavigation(error) || Date.now() > end) throw error;
    }
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (${scaled(timeoutMs) / 1000} s)`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Starts WebKitWebDriver and a session on the application; the page is loaded on return.
// `binary`, `browserName` and `page` (the global its page is ready with) let a benchmark drive
// another WebKitGTK program the same way.
export async function openApp(home, { binary = APP, browserName = 'Glimmerdeck', page = '__GD__' } = {}) {
  const port = await freePort();
  const driverProc = spawn('WebKitWebDriver', [`--port=${port}`], { env: home.env, stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => {
    try {
      const r = await fetch(`${base}/status`);
      return r.ok;
    } catch {
      return false;
    }
  }, 'WebKitWebDriver');
  const driver = await new Builder()
    .usingServer(base)
    .withCapabilities({
      browserName,
      'webkitgtk:browserOptions': { binary, args: ['--automation'] },
    })
    .build();
  await driver.manage().setTimeouts({ script: scaled(300000) });
  await waitFor(() => driver.executeScript(`return document.readyState === "complete" && !!window.${page}`), 'the page');
  return {
    driver,
    async close() {
      try {
        await driver.quit();
      } finally {
        driverProc.kill('SIGTERM');
      }
    },
  };
}

// Calls a bridge command in the page; the reply comes back as its JSON text, or the
// rejection with its JavaScript type.
export function invoke(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__GD__.invoke(cmd, args).then(
       (v) => done({ ok: JSON.stringify(v) }),
       (e) => done({ err: e, type: typeof e }));`,
    cmd,
    args,
  );
}

// A stand-in engine at `engineVersion` (its command-line script `engineScript`) in the home's data
// folder, and a stand-in Claude Code on the home's tool search path: what the page needs to open
// the studio.
export function installStandInTools(home, engineVersion, engineScript = '') {
  const engine = join(home.dataDir, 'engine', 'node_modules', 'hyperframes');
  mkdirSync(join(engine, 'bin'), { recursive: true });
  writeFileSync(join(engine, 'package.json'), JSON.stringify({ name: 'hyperframes', version: engineVersion }));
  writeFileSync(join(engine, 'bin', 'hyperframes.mjs'), engineScript);
  const bin = join(home.env.HOME, '.local', 'bin');
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, 'claude'), '#!/bin/sh\necho "2.1.0 (Claude Code)"\n', { mode: 0o755 });
}

// Creates projects titled as given, in that order (the last is the most recent), in a window of
// its own, then installs the stand-in engine and agent so that the page opens the studio. Returns
// each project as project_load gives it.
export async function createProjects(home, titles) {
  const probe = await openApp(home);
  const made = [];
  for (const title of titles) {
    const id = JSON.parse((await invoke(probe.driver, 'project_create')).ok).id;
    assert.ok((await invoke(probe.driver, 'project_rename', { id, title })).ok);
    made.push(JSON.parse((await invoke(probe.driver, 'project_load', { id })).ok));
  }
  const expected = JSON.parse((await invoke(probe.driver, 'deps_status')).ok).engineExpected;
  await probe.close();
  installStandInTools(home, expected);
  return made;
}

// A stand-in browser: the default handler of web links in the home's private XDG setup. Returns
// what it was asked to open so far, one address a line.
// The stand-in agent in place of the stand-in `claude` of installStandInTools, holding each turn
// until the test writes "release-{project folder name}" in the folder it returns.
export function installHoldingAgent(home) {
  const claude = join(home.env.HOME, '.local', 'bin', 'claude');
  rmSync(claude);
  symlinkSync(new URL('./fixtures/agents/fake-agent.mjs', import.meta.url).pathname, claude);
  const agentDir = join(home.dir, 'agent');
  mkdirSync(agentDir);
  writeFileSync(join(agentDir, 'mode'), 'hold');
  home.env.FAKE_AGENT_DIR = agentDir;
  return agentDir;
}

export function installFakeBrowser(home) {
  const log = join(home.dir, 'browser.log');
  const bin = join(home.dir, 'fake-browser.sh');
  writeFileSync(bin, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  mkdirSync(join(home.env.XDG_DATA_HOME, 'applications'), { recursive: true });
  writeFileSync(
    join(home.env.XDG_DATA_HOME, 'applications', 'gd-fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${bin} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n`,
  );
  writeFileSync(
    join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=gd-fake-browser.desktop\nx-scheme-handler/http=gd-fake-browser.desktop\n',
  );
  return () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
}

// The X window id of a visible window titled exactly `title` (the last one listed, the newest
// while an older one is still closing), or null when there is none.
export function findVisibleWindow(title) {
  try {
    const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' })
      .trim()
      .split('\n')
      .filter(Boolean);
    return ids.at(-1) ?? null;
  } catch {
    return null;
  }
}

// The X window id of a visible window titled exactly `title`, once there is one.
export function visibleWindow(title) {
  return waitFor(() => findVisibleWindow(title), `the window "${title}"`);
}

// The native save dialog, answered as a user would: a whole path typed over the name.
export async function answerSaveDialog(destination) {
  const dialog = await visibleWindow('Save');
  execFileSync('xdotool', ['windowfocus', '--sync', dialog]);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
  execFileSync('xdotool', ['type', '--delay', '20', destination]);
  execFileSync('xdotool', ['key', 'Return']);
}

// Both themes of what is on screen, as name-light.png and name-dark.png, once the page's fonts
// have loaded; the page's own theme is put back afterwards.
// `settleMs`: a wait after each theme change, for what is still fading in.
export async function screenshots(driver, name, { settleMs = 0 } = {}) {
  // A layout first, so that the fonts the drawn text needs have been asked for.
  await driver.executeAsyncScript('void document.body.offsetHeight; document.fonts.ready.then(() => arguments[0]())');
  const before = await driver.executeScript('return document.documentElement.dataset.theme ?? null');
  for (const theme of ['light', 'dark']) {
    await driver.executeScript(`document.documentElement.dataset.theme = arguments[0]`, theme);
    if (settleMs) await new Promise((r) => setTimeout(r, settleMs));
    await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))');
    writeFileSync(join(artifacts, `${name}-${theme}.png`), Buffer.from(await driver.takeScreenshot(), 'base64'));
  }
  await driver.executeScript(
    `if (arguments[0] === null) delete document.documentElement.dataset.theme; else document.documentElement.dataset.theme = arguments[0]`,
    before,
  );
}

// Records the bridge commands the page calls from now on (they still go through); `calls`
// reads them.
export function spyOnCalls(driver) {
  return driver.executeScript(`
    const real = window.__GD__;
    window.__gdCalls = [];
    window.__GD__ = Object.freeze({ ...real, invoke: (cmd, args) => (window.__gdCalls.push(cmd), real.invoke(cmd, args)) });`);
}
export const calls = (driver) => driver.executeScript('return window.__gdCalls');

// Records in the page every state the render bar draws (label, progress text, fill width) in
// window.__barStates, each as it is drawn.
export function recordBarStates(driver) {
  return driver.executeScript(`window.__barStates = [];
    const record = () => {
      const label = document.querySelector('.render-label');
      if (!label) return;
      const state = JSON.stringify([label.textContent, document.querySelector('.progress').getAttribute('aria-label'),
        document.querySelector('.progress-fill').style.width]);
      if (window.__barStates.at(-1) !== state) window.__barStates.push(state);
    };
    new MutationObserver(record).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });`);
}
