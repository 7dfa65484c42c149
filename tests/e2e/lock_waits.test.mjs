// A second application on the same data folder (the same user logged in twice) stopped with
// SIGSTOP (Ctrl+Z in a terminal, a debugger, a stalled network home) while it holds one of the
// lock files: the window still starts, "New video" never freezes it, and once the other goes
// on nothing was lost. The second application is the headless bridge driver, the application's
// core without a window.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { artifacts, installHoldingAgent, installStandInTools, openApp, privateHome, scaled, waitFor } from './harness.mjs';

const DRIVER = process.env.GD_BRIDGE_DRIVER;
if (!DRIVER) throw new Error('GD_BRIDGE_DRIVER must name the headless bridge driver');

// The application's limit on a wait for a lock file (ten seconds) and a margin for a busy machine.
const BUSY_ANSWER_MS = 10000 + 60000;
const PROJECTS_BUSY =
  'Another Glimmerdeck window is busy with your projects and did not finish in time, so nothing was changed. Try again in a moment.';

const homes = [];
const drivers = [];
after(async () => {
  for (const d of drivers) d.end();
  for (const home of homes) await home.remove();
});

// The bridge driver on the home's data folder: call() sends one request and answers its reply.
function startDriver(home, args = []) {
  const child = spawn(DRIVER, args, { env: home.env, stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = new Map();
  createInterface({ input: child.stdout }).on('line', (line) => {
    let reply;
    try {
      reply = JSON.parse(line);
    } catch {
      return;
    }
    waiting.get(reply.id)?.(reply);
    waiting.delete(reply.id);
  });
  let next = 0;
  const d = {
    pid: child.pid,
    call(cmd, args = {}) {
      const id = ++next;
      return new Promise((resolve) => {
        waiting.set(id, resolve);
        child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
      });
    },
    ended: new Promise((resolve) => child.on('exit', resolve)),
    end() {
      // A driver the test left stopped goes on, so that it can end.
      if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, 'SIGCONT');
      child.stdin.end();
    },
  };
  drivers.push(d);
  return d;
}

// Whether process `pid` holds a flock() lock of `mode` ("READ" or "WRITE") on `path`, as the
// system lists it in /proc/locks (waiters, marked "->", are not holders).
function holds(pid, path, mode) {
  if (!existsSync(path)) return false;
  const inode = `:${statSync(path).ino}`;
  return readFileSync('/proc/locks', 'utf8')
    .split('\n')
    .some((line) => {
      const w = line.trim().split(/\s+/);
      return w[1] === 'FLOCK' && w[3] === mode && w[4] === String(pid) && w[5]?.endsWith(inode);
    });
}

// Whether every thread of the process is stopped: a stop reaches the threads one by one, and one
// still running may yet let go of a lock.
const stopped = (pid) =>
  readdirSync(`/proc/${pid}/task`).every((task) => {
    const stat = readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
    return stat[stat.lastIndexOf(')') + 2] === 'T';
  });

// Stops `pid` at a moment when it holds the lock, watching /proc/locks; lets it go on again when
// the lock had gone by the time the stop took hold. True once it is stopped holding it.
async function stopWhileHolding(pid, path, mode) {
  const end = Date.now() + scaled(60000);
  while (Date.now() < end) {
    if (!holds(pid, path, mode)) {
      await new Promise((r) => setImmediate(r));
      continue;
    }
    process.kill(pid, 'SIGSTOP');
    await waitFor(() => stopped(pid), 'the stop', 10000);
    if (holds(pid, path, mode)) return true;
    process.kill(pid, 'SIGCONT');
  }
  return false;
}

// Answers `promise`, or throws when it has not settled within `ms` (scaled): the window's own
// answers, which a frozen window never gives.
function within(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`no answer within ${scaled(ms) / 1000} s: ${what}`)), scaled(ms));
    }),
  ]).finally(() => clearTimeout(timer));
}

const js = (driver, script, ...args) => driver.executeScript(`return ${script}`, ...args);
const shown = (driver, selector) => js(driver, '!!document.querySelector(arguments[0])', selector);
const openId = (driver) => js(driver, `document.querySelector('.project-item.active')?.dataset.project ?? null`);
const clickNewVideo = async (driver) =>
  (await driver.findElement(By.xpath(`//button[normalize-space(.)="New video" or @aria-label="New video"]`))).click();

// A home in which the application starts in the studio: the engine at the version it expects
// (its command line `engineScript`) and a stand-in agent.
async function studioHome(engineScript = "if (process.argv[2] === 'browser') console.log('/usr/bin/chromium');\n") {
  const home = privateHome();
  homes.push(home);
  const probe = startDriver(home);
  const status = await within(probe.call('deps_status'), 60000, 'deps_status');
  probe.end();
  await probe.ended;
  installStandInTools(home, status.ok.engineExpected, engineScript);
  return home;
}

// The project folders and those of them without project.json (creations under way).
function folders(home) {
  const root = join(home.dataDir, 'projects');
  const all = existsSync(root) ? readdirSync(root) : [];
  return { all, halfMade: all.filter((name) => !existsSync(join(root, name, '.glimmerdeck', 'project.json'))) };
}

test('a second application stopped in a creation: the window starts and New video does not freeze it', async () => {
  const home = await studioHome();
  const other = startDriver(home);
  let feeding = true;
  let created = 0;
  const feeder = (async () => {
    while (feeding) if ((await other.call('project_create')).ok) created++;
  })();
  // Stopped holding the lock with the new folder made and its project.json not yet written (the
  // lock is also held a moment before the folder is made and after project.json).
  let caught = false;
  for (let tries = 0; !caught && tries < 200; tries++) {
    caught = await stopWhileHolding(other.pid, join(home.dataDir, 'projects.lock'), 'READ');
    if (caught && folders(home).halfMade.length !== 1) {
      caught = false;
      process.kill(other.pid, 'SIGCONT');
    }
  }
  assert.equal(caught, true);
  const underWay = folders(home).halfMade;
  assert.equal(underWay.length, 1);

  const app = await within(openApp(home), 120000, 'the window');
  try {
    const d = app.driver;
    await waitFor(() => shown(d, '.studio'), 'the studio');
    const before = await openId(d);
    await clickNewVideo(d);
    // The window answers at once, and the new project opens.
    assert.equal(await within(js(d, '1 + 1'), 10000, 'a script right after the click'), 2);
    await waitFor(async () => ![null, before].includes(await openId(d)), 'the new project', 30000);
    assert.equal(await shown(d, '.toast'), false);
    assert.deepEqual(folders(home).halfMade, underWay);
  } finally {
    await app.close();
  }

  feeding = false;
  process.kill(other.pid, 'SIGCONT');
  await feeder;
  other.end();
  await other.ended;
  const after = folders(home);
  assert.deepEqual(after.halfMade, []);
  assert.equal(after.all.length, created + 1);
});

test('a second application stopped in its start clean-up: New video says so in time, and works once it goes on', async () => {
  const home = await studioHome();
  const root = join(home.dataDir, 'projects');
  mkdirSync(root, { recursive: true });
  // Thousands of folders of creations cut short keep the other's clean-up at work.
  for (let i = 0; i < 5000; i++) mkdirSync(join(root, `${crypto.randomUUID()}`));
  const other = startDriver(home);
  assert.equal(await stopWhileHolding(other.pid, join(home.dataDir, 'projects.lock'), 'WRITE'), true);

  const app = await within(openApp(home), 120000, 'the window');
  try {
    const d = app.driver;
    await waitFor(() => shown(d, '.studio'), 'the studio');
    const before = await openId(d);
    await clickNewVideo(d);
    assert.equal(await within(js(d, '1 + 1'), 10000, 'a script right after the click'), 2);
    await waitFor(() => shown(d, '.toast'), 'the toast', BUSY_ANSWER_MS);
    assert.equal(await js(d, `document.querySelector('.toast').textContent.includes(arguments[0])`, PROJECTS_BUSY), true);
    assert.equal(await openId(d), before);
    writeFileSync(join(artifacts, 'lock-waits-busy.png'), Buffer.from(await d.takeScreenshot(), 'base64'));

    process.kill(other.pid, 'SIGCONT');
    other.end();
    await other.ended;
    await clickNewVideo(d);
    await waitFor(async () => ![null, before].includes(await openId(d)), 'the new project', 30000);
  } finally {
    await app.close();
  }
  const after = folders(home);
  assert.deepEqual(after.halfMade, []);
  assert.equal(after.all.length, 1);
});

test('a second application stopped while it writes the list of own sounds: the window still starts', async () => {
  const home = await studioHome();
  const tools = join(home.dir, 'tools');
  mkdirSync(tools);
  writeFileSync(join(tools, 'ffprobe'), '#!/bin/sh\necho 0.25\n', { mode: 0o755 });
  const sources = join(home.dir, 'sources');
  mkdirSync(sources);
  const paths = [];
  for (let i = 0; i < 300; i++) {
    paths.push(join(sources, `s${i}.wav`));
    writeFileSync(paths.at(-1), `sound ${i}`);
  }
  const other = startDriver(home, ['--fixed-tool-folders', tools]);
  let feeding = true;
  let imported = 0;
  const feeder = (async () => {
    while (feeding) imported += (await other.call('sfx_add_custom', { paths })).ok ?? 0;
  })();
  assert.equal(await stopWhileHolding(other.pid, join(home.dataDir, 'sfx-custom.lock'), 'WRITE'), true);

  const app = await within(openApp(home), 120000, 'the window');
  try {
    await waitFor(() => shown(app.driver, '.studio'), 'the studio');
  } finally {
    await app.close();
  }
  feeding = false;
  process.kill(other.pid, 'SIGCONT');
  await feeder;
  other.end();
  await other.ended;
  const list = JSON.parse(readFileSync(join(home.dataDir, 'sfx-custom', 'manifest.json'), 'utf8'));
  assert.equal(list.files.length, imported);
  for (const clip of list.files) assert.equal(existsSync(join(home.dataDir, 'sfx-custom', clip.file)), true, clip.file);
});

// A stand-in engine whose render prints the engine's progress, then writes the video once the
// test writes "{project folder name}-finish" in GD_TEST_ENGINE_DIR.
const WAITING_ENGINE = `
import { existsSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
const [command, ...rest] = process.argv.slice(2);
if (command === 'browser') console.log('/usr/bin/chromium');
if (command === 'render') {
  const finish = join(process.env.GD_TEST_ENGINE_DIR, basename(rest[0]) + '-finish');
  console.log('@hf-progress ' + JSON.stringify({ code: 'capture', pct: 30 }));
  while (!existsSync(finish)) await new Promise((r) => setTimeout(r, 20));
  writeFileSync(rest[rest.indexOf('-o') + 1], 'video');
}
`;
const REPLY_SAVING = 'Saving the reply: another Glimmerdeck window is busy with your projects. Stop to go on meanwhile.';
const REPLY_KEPT = 'The reply is kept. It is saved to this chat as soon as the other Glimmerdeck window lets go of your projects.';
const RENDER_SAVING = 'Saving the video: another Glimmerdeck window is busy with your projects.';
const RENDER_KEPT =
  'The video is finished and in the project’s renders folder. It shows here as soon as the other Glimmerdeck window lets go of your projects.';

test('a turn and a render that end while a second application holds the lock: nothing is lost, the page says so, and Stop works', async () => {
  const home = await studioHome(WAITING_ENGINE);
  const agentDir = installHoldingAgent(home);
  const engineDir = join(home.dir, 'engine-control');
  mkdirSync(engineDir);
  home.env.GD_TEST_ENGINE_DIR = engineDir;
  const root = join(home.dataDir, 'projects');
  const record = (id, file) => join(root, id, '.glimmerdeck', file);
  const stored = (id, file) => JSON.parse(readFileSync(record(id, file), 'utf8'));
  const kept = (id) => readdirSync(join(root, id, '.glimmerdeck')).filter((n) => /^ended-.*\.json$/.test(n));

  const app = await within(openApp(home), 120000, 'the window');
  const d = app.driver;
  const texts = (selector) => js(d, `[...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, selector);
  const select = async (id) => {
    await (await d.findElement(By.css(`.project-item[data-project="${id}"] .project-name`))).click();
    await waitFor(async () => (await openId(d)) === id, `project ${id} open`);
  };
  let other;
  const made = [];
  try {
    await waitFor(() => shown(d, '.studio'), 'the studio');
    // Two projects: one for a turn, one with a composition for a render.
    for (let i = 0; i < 2; i++) {
      const before = await openId(d);
      await clickNewVideo(d);
      made.push(await waitFor(async () => ((await openId(d)) !== before ? openId(d) : null), 'the new project', 30000));
    }
    const [turn, video] = made;
    writeFileSync(join(root, video, 'index.html'), readFileSync(new URL('./fixtures/compositions/good.html', import.meta.url), 'utf8'));

    await select(turn);
    await (await d.findElement(By.css('.composer textarea'))).sendKeys('a countdown', Key.ENTER);
    await waitFor(async () => (await texts('.message-live p'))[0] === 'On it: a countdown', 'the live turn');
    await select(video);
    // Its render button, enabled once the project with the composition has loaded.
    await waitFor(() => js(d, `document.querySelector('.render-bar .pill-wide')?.disabled === false`), 'the render button');
    await (await d.findElement(By.css('.render-bar .pill-wide'))).click();
    await waitFor(async () => (await texts('.render-bar .render-label'))[0] === 'Drawing frames · 30%', 'the render under way');

    // The second application is stopped in its start's clean-up, holding projects.lock.
    for (let i = 0; i < 5000; i++) mkdirSync(join(root, `${crypto.randomUUID()}`));
    other = startDriver(home);
    assert.equal(await stopWhileHolding(other.pid, join(home.dataDir, 'projects.lock'), 'WRITE'), true);

    // Both jobs end: the agent with its reply, the engine with its video.
    writeFileSync(join(agentDir, `release-${turn}`), '');
    writeFileSync(join(engineDir, `${video}-finish`), '');
    await waitFor(async () => (await texts('.render-bar .render-saving'))[0] === RENDER_SAVING, 'the render saving');
    await select(turn);
    await waitFor(async () => (await texts('.message-live .working'))[0] === REPLY_SAVING, 'the turn saving');
    assert.ok((await texts('.message-live p'))[0].includes('Your video is ready.'));
    writeFileSync(join(artifacts, 'lock-waits-saving.png'), Buffer.from(await d.takeScreenshot(), 'base64'));

    // A command gives up at its limit meanwhile; the ends of the jobs still wait, kept on disk.
    await clickNewVideo(d);
    await waitFor(() => shown(d, '.toast'), 'the toast', BUSY_ANSWER_MS);
    assert.equal((await texts('.toast-text'))[0], PROJECTS_BUSY);
    await (await d.findElement(By.css('.toast-text'))).click();
    assert.equal(kept(turn).length, 1);
    assert.equal(kept(video).length, 1);
    assert.equal(await shown(d, '.message-live'), true);

    // Stop lets the user go on: the reply stays in sight with a word that it is kept, and the
    // prompt does not come back to the composer as if nothing had run.
    await (await d.findElement(By.css('button[aria-label="Stop"]'))).click();
    await waitFor(async () => !(await shown(d, '.message-live')), 'the turn let go');
    assert.ok((await texts('.message-assistant p')).at(-1).includes('Your video is ready.'));
    assert.equal((await texts('.message-notice p')).at(-1), REPLY_KEPT);
    assert.equal(await js(d, `document.querySelector('.composer textarea').value`), '');
    await select(video);
    await (await d.findElement(By.css('.render-bar .pill-quiet'))).click();
    await waitFor(async () => (await texts('.toast-text'))[0] === RENDER_KEPT, 'the render let go');
    assert.equal(await shown(d, '.render-bar .pill-wide'), true);
    assert.equal(readdirSync(join(root, video, 'renders')).filter((n) => n.endsWith('.mp4')).length, 1);
    assert.equal(stored(video, 'project.json').lastRender, null);
    assert.equal(stored(turn, 'project.json').sessionId, null);

    // The second application goes on: both ends are saved, and the open project shows its video.
    process.kill(other.pid, 'SIGCONT');
    await waitFor(() => stored(video, 'project.json').lastRender !== null, 'the render recorded', 60000);
    await waitFor(() => shown(d, '.render-actions'), 'the recorded video in the bar');
    await waitFor(() => stored(turn, 'project.json').sessionId !== null, 'the session saved', 60000);
    assert.deepEqual(
      stored(turn, 'chat.json').map((e) => [e.kind, e.text]),
      [
        ['user', 'a countdown'],
        ['assistant', 'On it: a countdown\n\nYour video is ready.'],
      ],
    );
    assert.deepEqual(kept(turn), []);
    assert.deepEqual(kept(video), []);
    assert.match(stored(video, 'project.json').lastRender, /\/renders\/[^/]+\.mp4$/);
    // The turn's project, opened again, shows the saved reply and nothing said late.
    await select(turn);
    await waitFor(async () => (await texts('.message-assistant p')).some((t) => t.includes('Your video is ready.')), 'the saved reply');
    assert.deepEqual(await texts('.message-notice p'), []);
  } catch (error) {
    writeFileSync(join(artifacts, 'lock-waits-saving-failed.png'), Buffer.from(await d.takeScreenshot(), 'base64'));
    throw error;
  } finally {
    // A turn still held ends, so that no stand-in agent outlives the test.
    for (const id of made) writeFileSync(join(agentDir, `release-${id}`), '');
    if (other) {
      process.kill(other.pid, 'SIGCONT');
      other.end();
      await other.ended;
    }
    await app.close();
  }
});
