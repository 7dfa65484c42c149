// Work under way when the page's web process ends, in the real application: agent turns of a
// stand-in agent and renders of a stand-in engine (speaking the real programs' output formats)
// keep running natively, and the page loaded again shows each of them where it stands (the
// turn's text so far with its busy mark and Stop, the render's progress with its Stop), follows
// their later events, stops them, and shows a result that came while no page was there, all
// without a switch of projects.
//
// WebDriver ends its session when the page's process ends, so the application is started with
// WebKit's inspector server and a new session reaches the same window after each ending.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { installHoldingAgent, installStandInTools, invoke, openApp, privateHome, waitFor } from './harness.mjs';
import { killWebProcesses, launchInspected, tolerant } from './inspected_app.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const composition = readFileSync(join(here, 'fixtures', 'compositions', 'good.html'), 'utf8');

// A stand-in engine at the expected version. Its render prints the engine's progress lines: 30
// per cent in frame capture, then, once the test writes "{project folder name}-step" in
// GD_TEST_ENGINE_DIR, 80 per cent in encoding; once "{name}-finish" is there it writes the video
// ("ok") or ends with an error line ("fail"). "{name}-pid" holds its process id, "{name}-ended"
// the time it ended (milliseconds since the epoch).
const STAND_IN_ENGINE = `
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
const [command, ...rest] = process.argv.slice(2);
if (command === 'browser') console.log('/usr/bin/chromium');
if (command === 'render') {
  const ctl = process.env.GD_TEST_ENGINE_DIR;
  const name = basename(rest[0]);
  const output = rest[rest.indexOf('-o') + 1];
  writeFileSync(join(ctl, name + '-pid'), String(process.pid));
  const progress = (code, pct) => console.log('@hf-progress ' + JSON.stringify({ code, pct }));
  const until = async (file) => {
    while (!existsSync(join(ctl, file))) await new Promise((r) => setTimeout(r, 20));
  };
  progress('capture', 30);
  await until(name + '-step');
  progress('encode', 80);
  await until(name + '-finish');
  writeFileSync(join(ctl, name + '-ended'), String(Date.now()));
  if (readFileSync(join(ctl, name + '-finish'), 'utf8') === 'fail') {
    console.error('The encoder gave up: no frames left.');
    process.exit(1);
  }
  writeFileSync(output, 'video');
}
`;

let home;
let app;
// The WebDriver session on the window's current page.
let d;
let engineDir;
let agentDir;
// The projects, by role: a turn, a render that finishes, a render that fails while no page is
// there, a render that is stopped.
const projects = {};

// Ends every web process of the application with SIGKILL, as a crash ends one, and waits for the
// page loaded again.
async function killThePage() {
  const loads = count('page-loaded');
  killWebProcesses(home);
  return async () => {
    await waitFor(() => count('page-loaded') > loads, 'the page loaded again');
    d = await app.session(d);
    await waitFor(
      tolerant(() => d.executeScript(`return !!document.querySelector('.studio')`)),
      'the studio again',
    );
  };
}

const count = (line) =>
  home
    .log()
    .split('\n')
    .filter((l) => l.startsWith(line)).length;
const js = (s, ...args) => d.executeScript(`return ${s}`, ...args);
const shown = (selector) => js(`!!document.querySelector(arguments[0])`, selector);
const text = (selector) => js(`document.querySelector(arguments[0])?.textContent ?? null`, selector);
const texts = (selector) => js(`[...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, selector);
const activeProject = () => js(`document.querySelector('.project-item.active')?.dataset.project ?? null`);
const busyProjects = () => js(`[...document.querySelectorAll('.busy-dot')].map((e) => e.closest('.project-item').dataset.project).sort()`);
const renderLabel = () => text('.render-bar .render-label');
const chatStop = 'button[aria-label="Stop"]';
// Whether a process still runs (a zombie has ended).
function alive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// Opens a project as a user does, by a click on its name in the sidebar.
async function select(project) {
  await (await d.findElement(By.css(`.project-item[data-project="${project.id}"] .project-name`))).click();
  await waitFor(async () => (await activeProject()) === project.id, `project ${project.id} open`);
}

// Starts a render of the project from its render bar, and waits for the engine's first progress.
async function startRender(project) {
  await select(project);
  await waitFor(() => js(`!document.querySelector('.render-bar .pill-wide')?.disabled`), 'the render button');
  await (await d.findElement(By.css('.render-bar .pill-wide'))).click();
  await waitFor(async () => (await renderLabel()) === 'Drawing frames · 30%', `the render of ${project.id} in frame capture`);
}

// Sends a prompt from the composer of the project, and waits for the agent's first words.
async function startTurn(project, prompt) {
  await select(project);
  await (await d.findElement(By.css('.composer textarea'))).sendKeys(prompt, Key.ENTER);
  await waitFor(async () => (await texts('.message-live p'))[0] === `On it: ${prompt}`, 'the live text');
}

const engine = (project, file, content = '') => writeFileSync(join(engineDir, `${basename(project.dir)}-${file}`), content);
const enginePid = (project) => Number(readFileSync(join(engineDir, `${basename(project.dir)}-pid`), 'utf8'));
const renders = (project) => (existsSync(join(project.dir, 'renders')) ? readdirSync(join(project.dir, 'renders')) : []);

describe('work under way when the page goes', () => {
  before(async () => {
    home = privateHome();
    const probe = await openApp(home);
    for (const role of ['turn', 'finishes', 'fails', 'stopped']) {
      const id = JSON.parse((await invoke(probe.driver, 'project_create')).ok).id;
      projects[role] = JSON.parse((await invoke(probe.driver, 'project_load', { id })).ok).meta;
      projects[role].dir = JSON.parse((await invoke(probe.driver, 'project_load', { id })).ok).dir;
      writeFileSync(join(projects[role].dir, 'index.html'), composition);
    }
    const expected = JSON.parse((await invoke(probe.driver, 'deps_status')).ok).engineExpected;
    await probe.close();
    installStandInTools(home, expected, STAND_IN_ENGINE);
    engineDir = join(home.dir, 'engine-control');
    mkdirSync(engineDir);
    home.env.GD_TEST_ENGINE_DIR = engineDir;
    // The stand-in agent, holding its turn until the test lets it finish.
    agentDir = installHoldingAgent(home);
    app = await launchInspected(home);
    d = await app.session();
    await waitFor(() => shown('.studio'), 'the studio');
  });

  after(async () => {
    await app?.close();
    await home?.remove();
  });

  test('a turn and a render: the new page shows them where they stand, follows them, and shows their results', async () => {
    const { turn, finishes } = projects;
    await startRender(finishes);
    await startTurn(turn, 'a countdown from ten');
    const activity = ['Planned your video', 'Built your video'];
    await waitFor(async () => (await texts('.message-live .activity li')).join() === activity.join(), 'the live activity');
    assert.deepEqual(await busyProjects(), [finishes.id, turn.id].sort());

    const reloaded = await killThePage();
    await reloaded();
    await waitFor(
      tolerant(async () => (await activeProject()) === turn.id),
      'the turn project open again',
    );
    // The turn: what it said so far, its activity, the busy marks of both projects and the Stop.
    await waitFor(
      tolerant(async () => (await texts('.message-live p'))[0] === 'On it: a countdown from ten'),
      'the live text again',
    );
    assert.deepEqual(await texts('.message-live .activity li'), activity);
    assert.equal(await shown(chatStop), true);
    assert.deepEqual(await busyProjects(), [finishes.id, turn.id].sort());

    // Its end reaches the new page: the reply shows without a switch, and the busy mark goes.
    writeFileSync(join(agentDir, `release-${basename(turn.dir)}`), '');
    await waitFor(async () => !(await shown('.message-live')), 'the turn ended');
    await waitFor(async () => (await texts('.message-assistant')).some((t) => t.includes('Your video is ready.')), 'the reply in the chat');
    assert.equal(await shown(chatStop), false);
    assert.deepEqual(await busyProjects(), [finishes.id]);

    // The render: its progress with its Stop, then its later progress, then its video, again
    // without a switch.
    await select(finishes);
    assert.equal(await renderLabel(), 'Drawing frames · 30%');
    assert.equal(await text('.render-bar .pill-quiet'), 'Stop');
    engine(finishes, 'step');
    await waitFor(async () => (await renderLabel()) === 'Encoding video · 80%', 'the later progress');
    engine(finishes, 'finish', 'ok');
    await waitFor(() => shown('.render-actions'), 'the finished render');
    assert.deepEqual(await texts('.render-actions .pill'), ['Save As…', 'Show in Folder']);
    assert.equal(renders(finishes).length, 1);
    assert.deepEqual(await busyProjects(), []);
  });

  test('a render that failed while no page was there shows its failure; another one and a turn are stopped', async () => {
    const { turn, fails, stopped, finishes } = projects;
    // A render that fails while the page is there: the page shows its failure, and the next
    // page does not show it again.
    for (const file of ['step', 'finish']) rmSync(join(engineDir, `${basename(finishes.dir)}-${file}`), { force: true });
    await startRender(finishes);
    engine(finishes, 'step');
    engine(finishes, 'finish', 'fail');
    await waitFor(() => shown('.render-failed'), 'the failure shown while the page is there');
    await startRender(stopped);
    await startTurn(turn, 'now a slower one');
    await startRender(fails);

    const reloaded = await killThePage();
    // The open project's render fails at once, while the page is being loaded again.
    engine(fails, 'step');
    engine(fails, 'finish', 'fail');
    await reloaded();
    await waitFor(
      tolerant(async () => (await activeProject()) === fails.id),
      'the failed project open again',
    );
    await waitFor(
      tolerant(() => shown('.render-failed')),
      'the failed block',
    );
    assert.equal(await text('.render-failed p'), 'Saving the video failed. The encoder gave up: no frames left.');
    // It ended before the new page's document began, so the page learned of it at its start.
    const ended = Number(readFileSync(join(engineDir, `${basename(fails.dir)}-ended`), 'utf8'));
    assert.ok(ended < (await js('performance.timeOrigin')), 'the render ended before the page was loaded again');
    assert.deepEqual(renders(fails), []);
    assert.deepEqual(await busyProjects(), [stopped.id, turn.id].sort());
    // The failure the page that went had shown: the new page learned of the ended renders in
    // one catch-up, older first, so with the later failure shown it would be shown too.
    await select(finishes);
    assert.equal(await shown('.render-failed'), false);
    assert.deepEqual(await texts('.render-actions .pill'), ['Save As…', 'Show in Folder']);

    // Stop on the render of the page that went: the engine ends and the bar is idle again.
    await select(stopped);
    assert.equal(await renderLabel(), 'Drawing frames · 30%');
    const pid = enginePid(stopped);
    await (await d.findElement(By.css('.render-bar .pill-quiet'))).click();
    await waitFor(() => shown('.render-bar .pill-wide'), 'the idle bar');
    await waitFor(() => !alive(pid), 'the engine ended');
    assert.equal(await shown('.render-failed'), false);
    assert.deepEqual(renders(stopped), []);

    // Stop on the turn of the page that went: it ends as a stopped turn does.
    await select(turn);
    await waitFor(async () => (await texts('.message-live p'))[0] === 'On it: now a slower one', 'the live turn');
    await (await d.findElement(By.css(chatStop))).click();
    await waitFor(async () => !(await shown('.message-live')), 'the turn ended');
    await waitFor(async () => (await texts('.message-notice')).some((t) => t.includes('Stopped.')), 'the stopped notice');
    assert.deepEqual(await busyProjects(), []);
    // The project takes a new prompt at once.
    writeFileSync(join(agentDir, 'mode'), 'reply');
    await (await d.findElement(By.css('.composer textarea'))).sendKeys('one more', Key.ENTER);
    await waitFor(
      async () => (await texts('.message-assistant:not(.message-live)')).filter((t) => t.includes('Your video is ready.')).length === 2,
      'the next reply',
    );
    assert.notEqual(await text('.toast-text'), 'This project is already working. Wait for it or stop it.');
  });
});
