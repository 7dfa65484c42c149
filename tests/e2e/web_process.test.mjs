// The web process ending under the window, in the real application: the page's WebKitWebProcess
// is killed as a crash would end it. The window loads the page again, back at the project that
// was open with its preview held (its composition may be what ended the page) until the user
// plays it, says what happened, and its bridge answers. An agent
// turn started by the page that went keeps running, and its events never reach a channel of the
// new page that happens to have the same number. When the process ends again and again, the
// window stops loading the page and a message says so.
//
// WebDriver ends its session when the page's process ends, so the application is started with
// WebKit's inspector server and a new session reaches the same window after each ending.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { findVisibleWindow, installHoldingAgent, installStandInTools, invoke, openApp, privateHome, waitFor } from './harness.mjs';
import { killWebProcesses as killAll, launchInspected, tolerant } from './inspected_app.mjs';

const here = dirname(fileURLToPath(import.meta.url));
// A GSAP composition whose root id is `id`.
const composition = (id) =>
  readFileSync(join(here, 'fixtures', 'compositions', 'good.html'), 'utf8')
    .replaceAll('"good"', `"${id}"`)
    .replaceAll("'good'", `'${id}'`);

let home;
let app;
// The WebDriver session on the window's current page.
let d;
let first;
let second;
// The project of the agent turn that runs across the ending, and the stand-in agent's folder.
let third;
let agentDir;

const killWebProcesses = () => killAll(home);

// The title of the message that the page keeps stopping, in Spanish.
const GIVE_UP = 'La página se detiene una y otra vez';

const count = (text, line) => text.split('\n').filter((l) => l.startsWith(line)).length;
const activeProject = () => d.executeScript(`return document.querySelector('.project-item.active')?.dataset.project ?? null`);
const toast = () => d.executeScript(`return document.querySelector('.toast-text')?.textContent ?? null`);
const heldText = () => d.executeScript(`return document.querySelector('.preview-held p')?.textContent ?? null`);

// Opens a project as a user does, by a click on its name in the sidebar.
async function select(id) {
  await (await d.findElement(By.css(`.project-item[data-project="${id}"] .project-name`))).click();
  await waitFor(async () => (await activeProject()) === id, `project ${id} open`);
}

// The studio's preview frame holds the composition whose root id is `id`, with no error box. A
// frame replaced while it is looked at is looked for again.
async function playing(id) {
  await waitFor(
    tolerant(async () => {
      const frame = await d.findElements(By.css('.preview-frame'));
      if (frame.length !== 1) return false;
      await d.switchTo().frame(frame[0]);
      try {
        return await d.executeScript(
          `const p = document.querySelector('hyperframes-player'); return !!p && (p.getAttribute('srcdoc') || '').includes(arguments[0]);`,
          `data-composition-id="${id}"`,
        );
      } finally {
        await d.switchTo().defaultContent();
      }
    }),
    `the preview playing ${id}`,
  );
  assert.equal(await d.executeScript(`return !!document.querySelector('.preview-error')`), false);
}

describe('the web process ends', () => {
  before(async () => {
    home = privateHome();
    const probe = await openApp(home);
    const create = async () => {
      const id = JSON.parse((await invoke(probe.driver, 'project_create')).ok).id;
      return JSON.parse((await invoke(probe.driver, 'project_load', { id })).ok);
    };
    third = await create();
    first = await create();
    second = await create();
    const expected = JSON.parse((await invoke(probe.driver, 'deps_status')).ok).engineExpected;
    await probe.close();
    writeFileSync(join(first.dir, 'index.html'), composition('first'));
    writeFileSync(join(second.dir, 'index.html'), composition('second'));
    // An engine at the expected version and an agent, so that the page opens the studio.
    installStandInTools(home, expected);
    // The stand-in agent, holding its turn until the test lets it finish.
    agentDir = installHoldingAgent(home);
    app = await launchInspected(home);
    d = await app.session();
    await waitFor(() => d.executeScript(`return !!document.querySelector('.studio')`), 'the studio');
    // The studio opens the most recent project; the other one is opened by a click, so that the
    // page comes back to a project it did not start with.
    await waitFor(async () => (await activeProject()) === second.meta.id, 'the most recent project open');
    await select(first.meta.id);
    await playing('first');
  });

  after(async () => {
    await app?.close();
    await home?.remove();
  });

  test('the page comes back at the open project and says so, with a working bridge', async () => {
    // An agent turn of the third project, started by this page on a channel with a number well
    // above those a page uses as it starts, runs when the process ends.
    const turnChannel = await d.executeScript(
      `
      let channel;
      do channel = window.__GD__.channel(() => {}); while (channel.id < 5000);
      void window.__GD__.invoke('agent_send', { projectId: arguments[0], prompt: 'A title', attachments: [], onEvent: channel }).catch(() => {});
      return channel.id;`,
      third.meta.id,
    );
    await waitFor(() => existsSync(join(agentDir, 'runs.jsonl')), 'the agent running');

    const loadsBefore = count(home.log(), 'page-loaded');
    killWebProcesses();
    await waitFor(() => count(home.log(), 'page-loaded') > loadsBefore, 'the page loaded again');
    d = await app.session(d);
    await waitFor(
      tolerant(async () => (await activeProject()) === first.meta.id),
      'the open project again',
    );
    assert.equal(await waitFor(tolerant(toast), 'the notice'), 'The page stopped unexpectedly and was reloaded.');
    // Its preview is held, saying so, until the user plays it.
    assert.equal(
      await waitFor(tolerant(heldText), 'the held preview'),
      'The page stopped while the preview of “New video” was open, so it is paused: if it happens again, ask the agent to fix it.',
    );
    await (await d.findElement(By.css('.preview-held button'))).click();
    await playing('first');
    // The bridge answers the new page (its key is the launch's), and the address has lost the
    // reason, so that a later reload says nothing.
    assert.ok((await invoke(d, 'settings_get')).ok);
    await waitFor(async () => (await d.getCurrentUrl()) === 'gdapp://localhost/index.html', 'the address without the reason');

    // The turn still runs. A channel of the new page numbered as the turn's gets none of its
    // events: they are dropped as the turn sends them, up to its last one.
    const own = await d.executeScript(
      `
      window.__stale = [];
      let channel;
      do channel = window.__GD__.channel((m) => window.__stale.push(m)); while (channel.id < arguments[0]);
      return channel.id;`,
      turnChannel,
    );
    assert.equal(own, turnChannel);
    // The new page follows the turn on a channel of its own: the project carries the busy mark
    // until the turn's end arrives there, and by then an event sent to the old number would have
    // arrived too.
    const busy = () => d.executeScript(`return !!document.querySelector('.project-item[data-project="${third.meta.id}"] .busy-dot')`);
    await waitFor(busy, 'the turn followed by the new page');
    writeFileSync(join(agentDir, `release-${basename(third.dir)}`), '');
    await waitFor(async () => !(await busy()), "the turn's end");
    assert.deepEqual(await d.executeScript('return window.__stale'), []);
    // It ended as it does when its page stays: its answer is in the project's chat.
    await waitFor(
      () => readFileSync(join(third.dir, '.glimmerdeck', 'chat.json'), 'utf8').includes('Your video is ready.'),
      'the turn saved',
    );

    // A switch in the new page works as before.
    await select(second.meta.id);
    await playing('second');
  });

  test('ending again and again, the page is not loaded again, and a message says so in its language', async () => {
    // The second ending within the span still comes back, at the project open then, in the
    // language the user chose (Spanish, stored as the language picker stores it).
    await d.executeScript(`localStorage.setItem('glimmerdeck-language', 'es')`);
    const loadsBefore = count(home.log(), 'page-loaded');
    killWebProcesses();
    await waitFor(() => count(home.log(), 'page-loaded') > loadsBefore, 'the page loaded again');
    d = await app.session(d);
    await waitFor(
      tolerant(async () => (await activeProject()) === second.meta.id),
      'the open project again',
    );
    assert.equal(await waitFor(tolerant(toast), 'the notice'), 'La página se detuvo de forma inesperada y se volvió a cargar.');
    assert.equal(findVisibleWindow(GIVE_UP), null);

    // That ending was laid to the second project's composition, which played: the page came
    // back with it held, so nothing runs now, and what ends the page is the page's own. The third
    // such ending soon after the page came gives up: the message shows, and the page is not asked
    // for again. An ending counts only when it came within a minute of its page (which a busy
    // machine may stretch past): then one more ending is needed.
    await waitFor(
      tolerant(() => d.executeScript(`return !!document.querySelector('.preview-held')`)),
      'the held preview',
    );
    assert.equal(
      home
        .log()
        .split('\n')
        .filter((l) => l.startsWith('page-restarted '))
        .at(-1),
      `page-restarted gdapp://localhost/index.html?restarted=crashed&preview=${second.meta.id}`,
    );
    let restarts = count(home.log(), 'page-restarted');
    let dialog = null;
    let own = 0;
    while (dialog === null && own < 4) {
      const loads = count(home.log(), 'page-loaded');
      killWebProcesses();
      own++;
      dialog = await waitFor(() => {
        // The message follows the language the page last said, even when the page that ended
        // had no time to say it.
        assert.equal(findVisibleWindow('The page keeps stopping'), null);
        return findVisibleWindow(GIVE_UP) ?? (count(home.log(), 'page-restarted') > restarts ? 'reloaded' : null);
      }, 'the message or the page again');
      if (dialog === 'reloaded') {
        // No composition ran: the page comes back naming none.
        const restarted = home
          .log()
          .split('\n')
          .filter((l) => l.startsWith('page-restarted '))
          .at(-1);
        assert.equal(restarted, 'page-restarted gdapp://localhost/index.html?restarted=crashed');
        await waitFor(() => count(home.log(), 'page-loaded') > loads, 'the page loaded again');
        restarts = count(home.log(), 'page-restarted');
        dialog = null;
      }
    }
    const log = home.log();
    assert.ok([3, 4].includes(own), log);
    assert.ok(log.includes('page-given-up'));
    assert.equal(count(log, 'page-restarted'), restarts);
    // Closing the message leaves the window as it is, with no page loading.
    execFileSync('xdotool', ['windowfocus', '--sync', dialog]);
    execFileSync('xdotool', ['key', 'Return']);
    await waitFor(() => findVisibleWindow(GIVE_UP) === null, 'the message closed');
    assert.equal(count(home.log(), 'page-restarted'), restarts);
    assert.ok(findVisibleWindow('Glimmerdeck'), 'the window stays');
  });
});
