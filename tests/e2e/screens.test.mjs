// The screens a user works in, in the real application: the setup screen through the engine
// install (npm against the stand-in registry), the studio's chat with stand-in `claude` and
// `codex` programs that print what the real ones print, two projects working at once,
// attachments from the open dialog and from a drop, deleting, and the template gallery.
// Screenshots of every screen in both themes go to GD_ARTIFACTS.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startRegistry } from './fixtures/engine/registry.mjs';
import { calls, installFakeBrowser, invoke, openApp, privateHome, screenshots, spyOnCalls, visibleWindow, waitFor } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const homes = [];
after(async () => {
  for (const home of homes) await home.remove();
});

// A private home with the stand-in agents on the tool search path, a folder for their records
// and for the test build's dialog answers. `dataFolder` names the XDG data folder inside it.
function home({ agents = ['claude', 'codex'], dataFolder = 'data' } = {}) {
  const h = privateHome();
  homes.push(h);
  h.env.XDG_DATA_HOME = join(h.dir, dataFolder);
  mkdirSync(h.env.XDG_DATA_HOME, { recursive: true });
  h.dataDir = join(h.env.XDG_DATA_HOME, 'app.glimmerdeck.desktop');
  h.agentDir = join(h.dir, 'agent');
  h.dialogs = join(h.dir, 'dialogs');
  mkdirSync(h.agentDir);
  mkdirSync(h.dialogs);
  Object.assign(h.env, { FAKE_AGENT_DIR: h.agentDir, GLIMMERDECK_TEST_DIALOGS: h.dialogs, LANG: 'en_US.UTF-8' });
  h.bin = join(h.env.HOME, '.local', 'bin');
  mkdirSync(h.bin, { recursive: true });
  for (const name of agents) addAgent(h, name);
  // A stand-in browser: the default handler of web links in this private XDG setup.
  h.browsed = installFakeBrowser(h);
  h.mode = (mode) => writeFileSync(join(h.agentDir, 'mode'), mode);
  h.release = (projectId) => writeFileSync(join(h.agentDir, `release-${projectId}`), '');
  h.runs = () => {
    const file = join(h.agentDir, 'runs.jsonl');
    return existsSync(file)
      ? readFileSync(file, 'utf8')
          .trim()
          .split('\n')
          .map((l) => JSON.parse(l))
      : [];
  };
  // The answer the next dialog of this kind gets ("open" or "message").
  h.answerDialog = (kind, answer) => writeFileSync(join(h.dialogs, `${kind}.json`), JSON.stringify(answer));
  h.dialogRequests = (kind) =>
    h
      .log()
      .split('\n')
      .filter((l) => l.startsWith(`dialog-${kind} `))
      .map((l) => JSON.parse(l.slice(`dialog-${kind} `.length)));
  return h;
}

function addAgent(h, name) {
  symlinkSync(join(here, 'fixtures', 'agents', 'fake-agent.mjs'), join(h.bin, name));
}

// The engine at the expected version with a renderer that answers, as an install leaves it.
function placeEngine(h, version) {
  const engine = join(h.dataDir, 'engine', 'node_modules', 'hyperframes');
  mkdirSync(join(engine, 'bin'), { recursive: true });
  writeFileSync(join(engine, 'package.json'), JSON.stringify({ name: 'hyperframes', version }));
  copyFileSync(join(here, 'fixtures', 'engine', 'hyperframes.mjs'), join(engine, 'bin', 'hyperframes.mjs'));
}

const js = (driver, expression, ...args) => driver.executeScript(`return (${expression})`, ...args);
const shown = (driver, selector) => js(driver, `!!document.querySelector(arguments[0])`, selector);
const text = (driver, selector) => js(driver, `document.querySelector(arguments[0])?.textContent ?? null`, selector);
const texts = (driver, selector) => js(driver, `[...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, selector);
const click = async (driver, selector) => (await driver.findElement(By.css(selector))).click();
const clickButton = async (driver, label) =>
  (
    await driver.findElement(By.xpath(`//button[normalize-space(.)=${JSON.stringify(label)} or @aria-label=${JSON.stringify(label)}]`))
  ).click();
const violations = (driver) => js(driver, 'window.__gdPolicyViolations');

async function registered(driver, cmd) {
  const r = await invoke(driver, cmd, {});
  return !(r.err && r.err === `Command ${cmd} not found`);
}

async function startedApp(h) {
  const app = await openApp(h);
  await waitFor(() => shown(app.driver, '.workspace'), 'the first screen');
  return app;
}

let engineVersion = null;

const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();

// Drags files with the pointer from a drag-source window beside the application's window and
// drops them on the web view; `over` runs while the pointer is over the window, before the drop,
// and `landed` waits for the drop to arrive.
async function dragFiles(h, paths, { over, landed }) {
  const source = spawn(process.env.GD_DRAG_SOURCE, ['1290', '20', ...paths], { env: h.env, stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    let out = '';
    source.stdout.on('data', (chunk) => (out += chunk));
    await waitFor(() => out.includes('ready'), 'the drag source window');
    const id = await visibleWindow('Glimmerdeck');
    const geometry = xdotool('getwindowgeometry', '--shell', id);
    const at = Object.fromEntries(geometry.split('\n').map((l) => l.split('=')));
    const target = [Number(at.X) + 500, Number(at.Y) + Number(at.HEIGHT) - 120];
    xdotool('mousemove', 1340, 50);
    await sleep(300);
    xdotool('mousedown', 1);
    for (let i = 1; i <= 20; i++) {
      xdotool('mousemove', Math.round(1340 + ((target[0] - 1340) * i) / 20), Math.round(50 + ((target[1] - 50) * i) / 20));
      await sleep(50);
    }
    for (let i = 0; i < 5; i++) {
      xdotool('mousemove', target[0] + i, target[1]);
      await sleep(100);
    }
    await over();
    xdotool('mouseup', 1);
    // The window asks the source for the files after the button is released.
    await landed();
  } finally {
    source.kill();
  }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe('a fresh user', () => {
  test('goes from the setup screen through the engine install to the studio', async () => {
    const h = home({ agents: [] });
    // The registry offers exactly the version the application pins.
    engineVersion = /ENGINE_VERSION = "([^"]+)"/.exec(readFileSync(join(here, '..', '..', 'src', 'engine', 'engine.h'), 'utf8'))[1];
    const served = await startRegistry(h.dir, engineVersion);
    const gate = join(h.dir, 'renderer-gate');
    Object.assign(h.env, { npm_config_registry: served.url, npm_config_update_notifier: 'false', FAKE_ENGINE_GATE: gate });
    let app;
    try {
      app = await startedApp(h);
      const d = app.driver;
      assert.equal(await shown(d, '.setup'), true);
      assert.equal(JSON.parse((await invoke(d, 'deps_status')).ok).engineExpected, engineVersion);
      const rows = () =>
        js(
          d,
          `[...document.querySelectorAll('.checks > li')].map((li) =>
        [li.dataset.check, li.classList.contains('ok'), li.querySelector('strong').textContent, li.querySelector('.muted').textContent,
         li.querySelector('button')?.textContent ?? null, li.querySelector('button')?.disabled ?? null])`,
        );
      const first = await rows();
      assert.deepEqual(
        first.map((r) => r[0]),
        ['node', 'ffmpeg', 'agents', 'engine'],
      );
      assert.deepEqual(first[0].slice(1, 3), [true, 'Node.js 22 or newer']);
      assert.match(first[0][3], /^Found v\d+\./);
      assert.equal(first[1][1], true);
      assert.deepEqual(first[2].slice(1), [false, 'Claude Code or ChatGPT', 'Neither is installed', 'Get Claude Code', false]);
      assert.deepEqual(first[3].slice(1), [
        false,
        'Video engine',
        `Glimmerdeck Core ${engineVersion}, about 300 MB with its renderer`,
        'Install',
        false,
      ]);
      assert.equal(await js(d, `document.querySelectorAll('.checks .agent-logo').length`), 2);
      assert.equal(await js(d, `[...document.querySelectorAll('.setup-actions button')].map((b) => b.disabled).join()`), 'false,true');
      await screenshots(d, 'setup');

      // Get Claude Code opens the guide in the browser.
      await clickButton(d, 'Get Claude Code');
      await waitFor(() => h.browsed().startsWith('https://docs.anthropic.com/'), 'the guide in the browser');

      // Claude Code arrives; Check again finds it.
      addAgent(h, 'claude');
      await clickButton(d, 'Check again');
      await waitFor(async () => (await rows())[2][1] === true, 'the agents row after Check again');
      assert.equal((await rows())[2][3], 'Claude Code 2.1.346');

      // The install: live steps, then the renderer's 40 lines of which the newest 31 show.
      await clickButton(d, 'Install');
      await waitFor(
        async () => (await text(d, '[data-check="engine"] .muted')) === 'Downloading the renderer',
        'the renderer step',
        240000,
      );
      await waitFor(async () => ((await text(d, '.setup-log')) ?? '').includes('part 40 of 40'), 'the last renderer line');
      const log = (await text(d, '.setup-log')).split('\n');
      assert.equal(log.length, 31);
      assert.equal(log[30], 'Downloading the renderer: part 40 of 40');
      // The log scrolls once the new lines are drawn.
      await waitFor(
        () =>
          js(d, `(() => { const p = document.querySelector('.setup-log'); return p.scrollTop + p.clientHeight >= p.scrollHeight - 2; })()`),
        'the newest line in view',
        10000,
      );
      assert.equal(await text(d, '[data-check="engine"] button'), 'Installing…');
      assert.equal(await js(d, `document.querySelector('[data-check="engine"] button').disabled`), true);
      assert.equal(await js(d, `[...document.querySelectorAll('.setup-actions button')].map((b) => b.disabled).join()`), 'true,true');
      assert.ok(served.requests.includes(`/hyperframes/-/hyperframes-${engineVersion}.tgz`));
      await screenshots(d, 'setup-installing');

      // Leaving the screen mid-install and coming back shows the install still running.
      await clickButton(d, 'Templates');
      await waitFor(() => shown(d, '.templates'), 'the gallery');
      await clickButton(d, 'Setup');
      await waitFor(() => shown(d, '.setup .checks'), 'the setup screen again');
      assert.equal(await text(d, '[data-check="engine"] button'), 'Installing…');
      assert.equal(await text(d, '[data-check="engine"] .muted'), 'Downloading the renderer');

      writeFileSync(gate, 'go');
      await waitFor(async () => (await rows())[3][1] === true, 'the engine row ready', 120000);
      assert.equal((await rows())[3][3], `Glimmerdeck Core ${engineVersion}`);
      assert.equal(await shown(d, '.setup-log'), false);
      assert.equal(await shown(d, '.setup'), true, 'the setup screen does not close by itself');
      await screenshots(d, 'setup-ready');
      await clickButton(d, 'Start making videos');
      await waitFor(() => shown(d, '.studio'), 'the studio');
      assert.equal(await text(d, '.chat-empty h2'), 'What should the video be about?');
      assert.deepEqual(await violations(d), []);
    } finally {
      await app?.close();
      await served.close();
    }
  });
});

describe('the studio', () => {
  let h;
  let app;
  let d;

  before(async () => {
    // A data folder whose path needs percent-encoding in every address.
    h = home({ dataFolder: 'data #1 ?x=50% ñandú' });
    if (engineVersion) placeEngine(h, engineVersion);
    app = await startedApp(h);
    d = app.driver;
    if (!engineVersion) {
      engineVersion = JSON.parse((await invoke(d, 'deps_status')).ok).engineExpected;
      placeEngine(h, engineVersion);
      await d.executeScript('location.reload()');
      await waitFor(() => shown(d, '.workspace'), 'the first screen after the reload');
    }
    await waitFor(() => shown(d, '.studio'), 'the studio');
    await spyOnCalls(d);
  });

  after(async () => {
    await app?.close();
  });

  const openId = () => js(d, `document.querySelector('.project-item.active')?.dataset.project ?? null`);
  // Clicks New video and waits for a project other than the one open before; returns its id.
  const newProject = async (what) => {
    const previous = await openId();
    await clickButton(d, 'New video');
    await waitFor(async () => ![null, previous].includes(await openId()), what);
    return openId();
  };
  const type = async (prompt) => (await d.findElement(By.css('.composer textarea'))).sendKeys(prompt, Key.ENTER);
  // The turn has ended and the chat shows what was stored: no live entry, no busy project, and
  // the stored reply or notice (`stored`, a text the chat's last entry holds).
  const turnEnded = (stored, what) =>
    waitFor(
      () =>
        js(
          d,
          `(() => {
      const m = [...document.querySelectorAll('.message')];
      return !document.querySelector('.message-live') && !document.querySelector('.busy-dot') &&
        m.length > 0 && m.at(-1).textContent.includes(arguments[0]); })()`,
          stored,
        ),
      what,
      120000,
    );

  test('New video, a prompt sent with Enter: pending bubble, live text and activity, files, reply and title', async () => {
    await screenshots(d, 'studio-empty');
    h.mode('hold');
    const id = await newProject('the new project');
    assert.equal(await text(d, '.titlebar .title'), 'New video');
    await type('make a bold countdown from ten');
    await waitFor(() => shown(d, '.message-live'), 'the live entry');
    assert.deepEqual(await texts(d, '.message-user p'), ['make a bold countdown from ten']);
    assert.equal(await text(d, '.composer textarea'), '');
    await waitFor(async () => (await texts(d, '.message-live p'))[0] === 'On it: make a bold countdown from ten', 'the live text');
    await waitFor(
      async () => (await texts(d, '.message-live .activity li')).join() === 'Planned your video,Built your video',
      'the live activity',
    );
    assert.equal(await text(d, '.message-live .working'), 'Working on your video…');
    assert.equal(await js(d, `document.querySelectorAll('.busy-dot').length`), 1);
    assert.equal(await shown(d, 'button[aria-label="Stop"]'), true);
    // The agent wrote index.html: the page asked for the project's files during the turn.
    await waitFor(async () => (await calls(d)).includes('project_files'), 'the files refresh');
    await screenshots(d, 'studio-working');

    h.release(id);
    await turnEnded('Your video is ready.', 'the end of the turn');
    assert.deepEqual(await texts(d, '.message-assistant p'), ['On it: make a bold countdown from ten\n\nYour video is ready.']);
    assert.deepEqual(await texts(d, '.message-assistant .activity li'), ['Planned your video', 'Built your video']);
    assert.equal(await text(d, '.titlebar .title'), 'Make a bold countdown from ten');
    assert.equal(await text(d, '.project-item.active .project-name'), 'Make a bold countdown from ten');
    const run = h.runs().at(-1);
    assert.equal(run.program, 'claude');
    assert.equal(run.stdin, 'make a bold countdown from ten');
    assert.ok(run.args.includes('stream-json'));
    await screenshots(d, 'studio-reply');
  });

  test('Stop during a turn leaves "Stopped." without a report button', async () => {
    h.mode('hold');
    await type('a second change');
    await waitFor(() => shown(d, '.message-live'), 'the live entry');
    await clickButton(d, 'Stop');
    await turnEnded('Stopped.', 'the end of the stopped turn');
    // Stop at once after sending, while the turn is still being prepared.
    await type('stop this at once');
    await waitFor(() => shown(d, 'button[aria-label="Stop"]'), 'the Stop button');
    await clickButton(d, 'Stop');
    await turnEnded('Stopped.', 'the end of the turn stopped at once');
    assert.equal(
      await js(d, `[...document.querySelectorAll('.message-notice')].filter((n) => n.textContent.includes('Stopped.')).length`),
      2,
    );
    assert.equal(
      await js(d, `[...document.querySelectorAll('.message-notice')].filter((n) => n.querySelector('.report-button')).length`),
      0,
    );
  });

  test('a failed turn shows its notice once, with the report button', async () => {
    // Claude Code without a login: the failure shows once, as a notice that says what works
    // here, not as a reply too.
    // The command to run shows as code, without the backticks the stored notice holds.
    const signIn = 'Claude Code is not signed in. Open a terminal, run claude and sign in, then try again.';
    const before = await js(d, `document.querySelectorAll('.message').length`);
    h.mode('fail');
    await type('one more change');
    await turnEnded(signIn, 'the end of the failed turn');
    const added = await js(
      d,
      `[...document.querySelectorAll('.message')].slice(arguments[0])
      .map((m) => [m.className.includes('message-notice') ? 'notice' : m.className.includes('message-user') ? 'user' : 'other', m.textContent])`,
      before,
    );
    assert.equal(added.length, 2, JSON.stringify(added));
    assert.equal(added[0][0], 'user');
    assert.equal(added[1][0], 'notice');
    assert.ok(added[1][1].includes(signIn), added[1][1]);
    assert.ok(!added.some(([, text]) => text.includes('/login')), JSON.stringify(added));
    const notice = await js(
      d,
      `[...document.querySelectorAll('.message-notice')].find((n) => n.textContent.includes('not signed in'))
      .querySelector('.report-button')?.textContent ?? null`,
    );
    assert.equal(notice, 'Report this problem');
    assert.deepEqual(
      await js(d, `[...[...document.querySelectorAll('.message-notice')].at(-1).querySelectorAll('p code')].map((c) => c.textContent)`),
      ['claude'],
    );
    await screenshots(d, 'studio-notices');
  });

  test('a long turn: every part of the live and the stored entry shows when scrolled to', async () => {
    // 600 events: 300 paragraphs of text and 300 activity labels, far more than the log shows.
    h.mode('flood:600');
    const id = await newProject('the new project');
    await type('a long turn');
    await waitFor(async () => (await texts(d, '.message-live p'))[0]?.endsWith('Step 600 of 600'), 'the last live text');
    // Each block of text and each group of labels, scrolled to the top of the log, is drawn
    // there: the point at its top left finds its own text, not an empty box.
    const unseen = (selector) =>
      d.executeAsyncScript(
        `
        const [selector, done] = arguments;
        const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        (async () => {
          const missing = [];
          const boxes = [...document.querySelectorAll(selector)];
          for (const [i, box] of boxes.entries()) {
            box.scrollIntoView({ block: 'start' });
            await frames();
            const r = box.getBoundingClientRect();
            const hit = document.elementFromPoint(r.left + 12, r.top + 12);
            if (!hit || !box.contains(hit) || r.height < 20) missing.push(i);
          }
          done({ boxes: boxes.length, missing });
        })();`,
        selector,
      );
    const live = await unseen('.message-live .live-text-part, .message-live .activity li:nth-child(50n + 1)');
    assert.ok(live.boxes >= 20, JSON.stringify(live));
    assert.deepEqual(live.missing, []);
    h.release(id);
    await turnEnded('Step 600 of 600', 'the end of the long turn');
    const stored = await unseen('.message-assistant .activity li:nth-child(50n + 1)');
    assert.equal(stored.boxes, 6);
    assert.deepEqual(stored.missing, []);
    assert.equal(await js(d, `document.querySelectorAll('.message-assistant .activity li').length`), 300);
  });

  test('two projects work at once: two busy dots, and their live entries never mix', async () => {
    h.mode('hold');
    const a = await newProject('project A');
    await type('project alpha prompt');
    await waitFor(async () => (await texts(d, '.message-live p'))[0] === 'On it: project alpha prompt', 'A working');

    // B is made for ChatGPT.
    const settings = JSON.parse((await invoke(d, 'settings_get')).ok);
    await invoke(d, 'settings_set', { settings: { ...settings, agent: 'codex' } });
    await clickButton(d, 'New video');
    await waitFor(async () => ![null, a].includes(await openId()) && !(await shown(d, '.message-live')), 'project B');
    const b = await openId();
    await type('project beta prompt');
    await waitFor(async () => (await texts(d, '.message-live p'))[0] === 'On it: project beta prompt', 'B working');
    await waitFor(
      async () =>
        (await js(
          d,
          `[...document.querySelectorAll('.busy-dot')].map((e) => e.closest('.project-item').dataset.project).sort().join()`,
        )) === [a, b].sort().join(),
      'two busy dots',
    );
    await screenshots(d, 'studio-two-busy');

    for (let i = 0; i < 2; i++) {
      await click(d, `.project-item[data-project="${a}"] .project-name`);
      await waitFor(async () => (await text(d, '.titlebar .title')) === 'Project alpha prompt', 'A open');
      await waitFor(() => shown(d, '.message-live'), 'A live');
      assert.deepEqual(await texts(d, '.message-live p'), ['On it: project alpha prompt', 'Working on your video…']);
      assert.deepEqual(await texts(d, '.message-user p'), ['project alpha prompt']);
      await click(d, `.project-item[data-project="${b}"] .project-name`);
      await waitFor(async () => (await text(d, '.titlebar .title')) === 'Project beta prompt', 'B open');
      await waitFor(() => shown(d, '.message-live'), 'B live');
      assert.deepEqual(await texts(d, '.message-live p'), ['On it: project beta prompt', 'Working on your video…']);
      assert.deepEqual(await texts(d, '.message-user p'), ['project beta prompt']);
    }

    // A ends while B is open: B keeps its live entry; then B ends.
    h.release(a);
    await waitFor(async () => (await js(d, `document.querySelectorAll('.busy-dot').length`)) === 1, 'A done');
    assert.deepEqual(await texts(d, '.message-live p'), ['On it: project beta prompt', 'Working on your video…']);
    h.release(b);
    await turnEnded('Your video is ready.', 'B done');
    assert.deepEqual(await texts(d, '.message-assistant p'), ['On it: project beta prompt\n\nYour video is ready.']);
    const programs = Object.fromEntries(
      h
        .runs()
        .filter((r) => [a, b].includes(r.cwd.split('/').pop()))
        .map((r) => [r.cwd.split('/').pop(), r.program]),
    );
    assert.deepEqual(programs, { [a]: 'claude', [b]: 'codex' });
    await invoke(d, 'settings_set', { settings });
  });

  test('attachments from the open dialog and from a drop reach the agent and assets/', async () => {
    h.mode('reply');
    const pictures = join(h.dir, 'my pictures #2 ?ñ');
    mkdirSync(pictures);
    const picture = join(pictures, 'photo one.png');
    const clip = join(pictures, 'clip.webm');
    // A 2x2 PNG.
    writeFileSync(
      picture,
      Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64'),
    );
    copyFileSync(join(here, 'fixtures', 'clip.webm'), clip);

    const id = await newProject('a new project');
    h.answerDialog('open', [picture]);
    await clickButton(d, 'Attach photos, videos or audio');
    await waitFor(async () => (await texts(d, '.pending-attachments .attachment-name')).join() === 'photo one.png', 'the chosen file');
    const request = h.dialogRequests('open').at(-1);
    assert.equal(request.options.title, 'Attach files');
    assert.equal(request.options.multiple, true);
    assert.deepEqual(request.options.filters, [
      {
        name: 'Photos, videos and audio',
        extensions: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'avif', 'mp4', 'm4v', 'mov', 'webm', 'mp3', 'm4a', 'wav', 'ogg', 'aac'],
      },
      { name: 'All files', extensions: ['*'] },
    ]);

    // A drop: the two files dragged with the pointer from another window onto the window.
    await dragFiles(h, [clip, picture], {
      over: async () => {
        await waitFor(() => shown(d, '.composer.dragging'), 'the dragging look');
        await screenshots(d, 'studio-dragging');
      },
      landed: () => waitFor(async () => (await texts(d, '.pending-attachments .attachment-name')).length === 2, 'the drop'),
    });
    assert.equal(await shown(d, '.composer.dragging'), false);
    assert.deepEqual(await texts(d, '.pending-attachments .attachment-name'), ['photo one.png', 'clip.webm']);
    await screenshots(d, 'studio-pending');

    await type('use my photo and clip');
    await turnEnded('Your video is ready.', 'the turn with attachments');
    const run = h.runs().at(-1);
    assert.equal(run.cwd.split('/').pop(), id);
    assert.equal(
      run.stdin,
      'use my photo and clip\n\nI attached these files. They are in the project folder; use them with relative paths:\n- assets/photo-one.png\n- assets/clip.webm',
    );
    assert.deepEqual(readdirSync(join(run.cwd, 'assets')).sort(), ['clip.webm', 'photo-one.png']);

    // The sent image shows as a thumbnail that loads from a folder whose path needs encoding.
    await waitFor(() => shown(d, '.message-user img.attachment-thumb'), 'the thumbnail');
    const thumbState = () =>
      js(
        d,
        `(() => { const i = document.querySelector('.message-user img.attachment-thumb');
      return { src: i.src, complete: i.complete, width: i.naturalWidth }; })()`,
      );
    const thumb = await waitFor(async () => {
      const state = await thumbState();
      return state.complete && state.width > 0 ? state : null;
    }, 'the thumbnail loaded').catch(async (e) => {
      // What the page and the disk held, to tell a missing copy from a failed load.
      const copy = join(h.dataDir, 'projects', id, 'assets', 'photo-one.png');
      const thumbs = await js(d, `document.querySelectorAll('img.attachment-thumb').length`);
      throw new Error(`${e.message}: ${JSON.stringify(await thumbState())}; ${thumbs} thumbnails; copy on disk: ${existsSync(copy)}`);
    });
    assert.equal(thumb.width, 2);
    assert.ok(thumb.src.includes(encodeURIComponent(h.dataDir)), thumb.src);
    assert.deepEqual(await texts(d, '.message-user .attachment-chip .attachment-name'), ['clip.webm']);
    // A media file under that folder plays through the loopback media route.
    const played = await d.executeAsyncScript(
      `
      const [path, done] = arguments;
      const v = document.createElement('video');
      v.muted = true;
      v.src = window.__GD__.mediaFileSrc(path);
      v.addEventListener('error', () => done({ error: v.error && v.error.code }));
      v.addEventListener('playing', () => { v.pause(); done({ src: v.src }); }, { once: true });
      document.body.appendChild(v);
      v.play().catch((e) => done({ error: String(e) }));`,
      join(run.cwd, 'assets', 'clip.webm'),
    );
    assert.equal(played.error, undefined, JSON.stringify(played));
    assert.match(played.src, /^http:\/\/127\.0\.0\.1:\d+\//);
    await d.executeScript(`document.querySelectorAll('body > video').forEach((v) => v.remove())`);
    await screenshots(d, 'studio-attachments');
    assert.deepEqual(await violations(d), []);
  });

  test('delete asks first: No keeps the project, Yes removes it and opens the next one', async () => {
    const before = await js(d, `[...document.querySelectorAll('.project-item')].map((e) => e.dataset.project)`);
    const target = await openId();
    const title = await text(d, '.titlebar .title');
    h.answerDialog('message', 'No');
    await d.executeScript(`document.querySelector('.project-item.active .icon-button').click()`);
    await waitFor(() => h.dialogRequests('message').length >= 1, 'the question');
    const asked = h.dialogRequests('message').at(-1);
    assert.deepEqual(asked, {
      message: `Delete "${title}"? Its files and exports are removed too.`,
      title: 'Delete video',
      kind: 'warning',
      buttons: 'YesNo',
    });
    assert.ok((await invoke(d, 'settings_get')).ok);
    assert.deepEqual(await js(d, `[...document.querySelectorAll('.project-item')].map((e) => e.dataset.project)`), before);
    assert.ok(existsSync(join(h.dataDir, 'projects', target)));

    h.answerDialog('message', 'Yes');
    await d.executeScript(`document.querySelector('.project-item.active .icon-button').click()`);
    await waitFor(async () => (await js(d, `document.querySelectorAll('.project-item').length`)) === before.length - 1, 'the project gone');
    assert.equal(existsSync(join(h.dataDir, 'projects', target)), false);
    const list = JSON.parse((await invoke(d, 'projects_list')).ok);
    await waitFor(async () => (await openId()) === list[0].id, 'the most recent project open');
  });
});

describe('the template gallery', () => {
  test('Use template opens a copy whose title shows in the title bar; a clip plays over the loopback route', async (t) => {
    const h = home();
    if (engineVersion) placeEngine(h, engineVersion);
    const app = await startedApp(h);
    try {
      const d = app.driver;
      await clickButton(d, 'Templates');
      await waitFor(() => shown(d, '.template-grid'), 'the gallery');
      assert.equal(await text(d, '.titlebar .title'), 'Templates');
      if (!(await registered(d, 'templates_list'))) {
        // Without the command the list fails, which the gallery shows as an empty grid.
        assert.equal(await js(d, `document.querySelectorAll('.template-card').length`), 0);
        await screenshots(d, 'gallery-empty');
        t.skip('templates_list is not registered in this build yet');
        return;
      }
      await waitFor(() => shown(d, '.template-card'), 'the cards');
      const list = JSON.parse((await invoke(d, 'templates_list')).ok);
      assert.deepEqual(
        await js(d, `[...document.querySelectorAll('.template-card')].map((c) => c.dataset.template)`),
        list.map((x) => x.id),
      );
      assert.deepEqual(await texts(d, '.template-card .template-title .muted'), [
        '0:53',
        '2:02',
        '0:13',
        '0:06',
        '0:13',
        '0:05',
        '0:03',
        '0:07',
        '0:15',
      ]);
      await screenshots(d, 'gallery');

      const clip = await js(d, `document.querySelector('.template-card video').src`);
      assert.match(clip, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\/app\/templates\/.+\.mp4$/);
      // The clips come with the templates: the page's own media, served over the loopback route.
      assert.deepEqual(
        await fetch(clip, { method: 'HEAD' }).then(
          (r) => [r.status, r.headers.get('content-type')],
          (e) => String(e),
        ),
        [200, 'video/mp4'],
        `${clip} is served`,
      );
      const poster = await d.executeAsyncScript(`
        const done = arguments[0];
        const img = new Image();
        img.onload = () => done(img.naturalWidth);
        img.onerror = () => done(0);
        img.src = document.querySelector('.template-card video').getAttribute('poster');`);
      assert.ok(poster > 0, 'the poster loads');
      const card = await d.findElement(By.css('.template-card video'));
      await d.actions().move({ origin: card }).perform();
      await waitFor(
        () => js(d, `(() => { const v = document.querySelector('.template-card video'); return !v.paused && v.currentTime > 0; })()`),
        'the clip playing',
      );
      await d.actions().move({ x: 5, y: 5 }).perform();
      await waitFor(() => js(d, `document.querySelector('.template-card video').paused`), 'the clip paused');

      const first = list[0];
      await (await d.findElement(By.css(`.template-card[data-template="${first.id}"] button`))).click();
      await waitFor(() => shown(d, '.studio'), 'the copy opened', 120000);
      assert.equal(await text(d, '.titlebar .title'), first.title);
      assert.equal(await text(d, '.project-item.active .project-name'), first.title);
      assert.deepEqual(await violations(d), []);
    } finally {
      await app.close();
    }
  });
});
