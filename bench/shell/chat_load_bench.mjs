// The chat under load: one agent turn streaming N text and activity events (a stand-in agent on
// the tool search path prints them as Claude Code's stream-json lines) through the real window.
// Measured in the same window and the same run, the two sides taking turns (which goes first
// alternates), each pair of neighbouring samples giving one ratio:
//   drawn    from pressing Send until the chat shows the turn's last event;
//   counted  the same events from the same agent sent by agent_send to a handler that only
//            counts them (no screen), until the last one is counted;
//   counted, pulsing  the same, while the log shows the live entry's pulsing working line (and
//            nothing else of the turn): the window redrawn every frame as during a drawn turn,
//            which under a software compositor (Xvfb) costs as much as the drawing itself;
// and the memory of the application's processes (the window and its web process) after one
// such turn and after 20, each turn in a new project so the screen holds the same amount.
// Prints each side's median with its quartiles and the quartiles of the paired ratios;
// GD_SAMPLES sets the number of rounds (15).
//   GD_APP=build/src/shell/gtk/glimmerdeck \
//   xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- node bench/shell/chat_load_bench.mjs [events] [turns]
// The application must come from a build with GD_TEST_HOOKS=ON.
import { copyFileSync, mkdirSync, readFileSync, readlinkSync, realpathSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openApp, privateHome, waitFor } from '../../tests/e2e/harness.mjs';
import { rssKiB, tree } from './proc.mjs';
import { pairRow } from './spread.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const fixtures = join(here, '..', '..', 'tests', 'e2e', 'fixtures');
const APP = process.env.GD_APP;
const EVENTS = Number(process.argv[2] || 2000);
const TURNS = Number(process.argv[3] || 20);
const SAMPLES = Number(process.env.GD_SAMPLES || 15);
if (!APP) throw new Error('set GD_APP');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const home = privateHome();
const agentDir = join(home.dir, 'agent');
mkdirSync(agentDir);
writeFileSync(join(agentDir, 'mode'), `flood:${EVENTS}`);
home.env.FAKE_AGENT_DIR = agentDir;
const bin = join(home.env.HOME, '.local', 'bin');
mkdirSync(bin, { recursive: true });
symlinkSync(join(fixtures, 'agents', 'fake-agent.mjs'), join(bin, 'claude'));
const version = /ENGINE_VERSION = "([^"]+)"/.exec(readFileSync(join(here, '..', '..', 'src', 'engine', 'engine.h'), 'utf8'))[1];
const engine = join(home.dataDir, 'engine', 'node_modules', 'hyperframes');
mkdirSync(join(engine, 'bin'), { recursive: true });
writeFileSync(join(engine, 'package.json'), JSON.stringify({ name: 'hyperframes', version }));
copyFileSync(join(fixtures, 'engine', 'hyperframes.mjs'), join(engine, 'bin', 'hyperframes.mjs'));

const app = await openApp(home);
const d = app.driver;
const release = (projectId) => writeFileSync(join(agentDir, `release-${projectId}`), '');
const appPid = tree(process.pid).find((p) => {
  try {
    return readlinkSync(`/proc/${p}/exe`) === realpathSync(APP);
  } catch {
    return false;
  }
});
if (!appPid) throw new Error('the application process was not found');
const memoryKiB = () => tree(appPid).reduce((s, p) => s + rssKiB(p), 0);

await waitFor(() => d.executeScript('return !!document.querySelector(".studio")'), 'the studio');
const last = `Step ${EVENTS} of ${EVENTS}`;

// A new project through the sidebar; answers its id.
async function newProject() {
  const before = await d.executeScript('return document.querySelector(".project-item.active")?.dataset.project ?? null');
  await d.executeScript('document.querySelector(".new-video").click()');
  return waitFor(async () => {
    const id = await d.executeScript('return document.querySelector(".project-item.active")?.dataset.project ?? null');
    return id && id !== before ? id : null;
  }, 'the new project');
}

const turnOver = () =>
  waitFor(
    () => d.executeScript('return !document.querySelector(".message-live") && !document.querySelector(".busy-dot")'),
    'the end of the turn',
    600000,
  );

// Through the screen: Send pressed, until the live entry shows the last event.
async function drawnTurn() {
  const id = await newProject();
  const ms = await d.executeAsyncScript(
    `
    const [last, done] = arguments;
    const area = document.querySelector('.composer textarea');
    area.value = 'A long turn';
    area.dispatchEvent(new Event('input', { bubbles: true }));
    requestAnimationFrame(() => {
      const log = document.querySelector('.chat-log');
      const shows = () => [...log.querySelectorAll('.message-live p')].some((p) => p.textContent.endsWith(last));
      const t0 = performance.now();
      const observer = new MutationObserver(() => {
        if (!shows()) return;
        observer.disconnect();
        // The change is on screen once the next frame has been drawn.
        requestAnimationFrame(() => done(performance.now() - t0));
      });
      observer.observe(log, { childList: true, subtree: true, characterData: true });
      document.querySelector('.composer button[type=submit]').click();
    });`,
    last,
  );
  release(id);
  await turnOver();
  return ms;
}

// The same agent's same events to a handler that only counts them; with `pulsing`, while the
// log shows a working line that pulses as the live entry's does.
async function countedTurn(pulsing = false) {
  const id = await newProject();
  const ms = await d.executeAsyncScript(
    `
    const [projectId, total, pulsing, done] = arguments;
    if (pulsing) {
      const line = document.createElement('p');
      line.className = 'working bench-pulse';
      line.textContent = 'Working on your video…';
      document.querySelector('.chat-log').appendChild(line);
    }
    const gd = window.__GD__;
    let seen = 0;
    const t0 = performance.now();
    const channel = gd.channel((e) => {
      if (e.type === 'text' || e.type === 'activity') seen++;
      if (seen === total && e.type === 'text') done(performance.now() - t0);
    });
    gd.invoke('agent_send', { projectId, prompt: 'A long turn', attachments: [], onEvent: channel });`,
    id,
    EVENTS,
    pulsing,
  );
  await d.executeScript('document.querySelector(".bench-pulse")?.remove()');
  release(id);
  // The page did not send this turn, so it shows no live entry for it; wait for the agent to end.
  await waitFor(
    async () => {
      const running = await d.executeAsyncScript(
        `
      const [projectId, done] = arguments;
      window.__GD__.invoke('agent_running', { projectId }).then(done, () => done(false));`,
        id,
      );
      return running === false;
    },
    'the counted turn to end',
    600000,
  );
  return ms;
}

try {
  const drawn = [];
  const counted = [];
  const pulsing = [];
  for (let i = 0; i < SAMPLES; i++) {
    const turn = [
      async () => counted.push(await countedTurn()),
      async () => drawn.push(await drawnTurn()),
      async () => pulsing.push(await countedTurn(true)),
    ];
    if (i % 2) turn.reverse();
    for (const step of turn) await step();
  }
  // Memory: one drawn turn done above per sample; now from one turn to TURNS turns.
  await d.executeScript('window.__beforeReload = true; location.reload()');
  await waitFor(
    () => d.executeScript('return !window.__beforeReload && !!document.querySelector(".studio")'),
    'the studio after the reload',
  );
  await drawnTurn();
  await sleep(2000);
  const afterOne = memoryKiB();
  for (let i = 1; i < TURNS; i++) await drawnTurn();
  await sleep(2000);
  const afterMany = memoryKiB();

  console.log(`chat under load: ${EVENTS} text and activity events per turn, ${SAMPLES} rounds; median (quartiles)`);
  console.log(pairRow('to the last event (ms)', drawn, counted, ['drawn', 'counted'], 1));
  console.log(pairRow('  against counted, pulsing', drawn, pulsing, ['drawn', 'pulsing'], 1));
  console.log(
    `${'application memory, RSS (KiB)'.padEnd(40)} after 1 turn ${String(afterOne).padStart(9)}  after ${TURNS} ${String(afterMany).padStart(9)}  ratio ${(afterMany / afterOne).toFixed(2)}`,
  );
} finally {
  await app.close();
  await home.remove();
}
