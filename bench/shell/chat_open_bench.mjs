// Opening a long chat: the real window started on a home whose newest project has a chat of 2, 8
// or 60 MB (long answers with code blocks and activity lists, in the stored layout), this build
// against a baseline build of the application (GD_BASELINE_APP), started by turns (which goes
// first alternates), a fresh start for every sample. For each start:
//   open     from the start of the program until the chat's last entry shows in the log;
//   page CPU the processor time the page's web process spent until then;
//   answer   a bridge call's round trip right after;
//   switch   a click on a project with a short chat until its empty chat shows, and a click back
//            until the last entry shows again;
//   memory   the resident memory of the program and its web processes after the switch;
// or "ended" when the page was ended meanwhile (the page watch ends a page whose main thread
// keeps working without answering), with the time it came at. Prints each side's median with
// its quartiles and, where both sides opened, the quartiles of the paired ratios.
// GD_SAMPLES sets the starts per side and size (5); the arguments the sizes in MB (2 8 60).
//   GD_APP=build/src/shell/gtk/glimmerdeck GD_BASELINE_APP=../base/build/src/shell/gtk/glimmerdeck \
//   xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- node bench/shell/chat_open_bench.mjs
// Both programs must come from builds with GD_TEST_HOOKS=ON.
import { spawn } from 'node:child_process';
import { readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { freePort, installStandInTools, invoke, openApp, privateHome } from '../../tests/e2e/harness.mjs';
import { LAST_TEXT, longChatText } from '../../tests/e2e/long_chat_file.mjs';
import { rssKiB, tree } from './proc.mjs';
import { pairRow, quartiles } from './spread.mjs';

// WebDriver's client, from the end-to-end tests' packages.
const { Builder } = await import(createRequire(new URL('../../tests/e2e/package.json', import.meta.url)).resolve('selenium-webdriver'));

const APP = process.env.GD_APP;
const BASELINE = process.env.GD_BASELINE_APP;
if (!APP || !BASELINE) throw new Error('set GD_APP and GD_BASELINE_APP');
const SAMPLES = Number(process.env.GD_SAMPLES || 5);
const SIZES = (process.argv.length > 2 ? process.argv.slice(2) : ['2', '8', '60']).map(Number);
// How long one start may take before it counts as not opened.
const LIMIT_MS = 180000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const GOOD = readFileSync(new URL('../../tests/e2e/fixtures/compositions/good.html', import.meta.url), 'utf8');

const SHOWS = `
  const [text] = arguments;
  const log = document.querySelector('.chat-log');
  if (!log) return false;
  const view = log.getBoundingClientRect();
  return [...log.querySelectorAll('.message')].some((m) => {
    const box = m.getBoundingClientRect();
    return (m.querySelector('p')?.textContent ?? '').startsWith(text) && box.bottom > view.top && box.top < view.bottom;
  });`;

// A home for one side: a project with a short chat, then the newest one with the long chat.
async function prepare(binary, chatText) {
  const home = privateHome();
  const probe = await openApp(home, { binary });
  const ids = [];
  for (const title of ['Short chat', 'Long chat']) {
    const id = JSON.parse((await invoke(probe.driver, 'project_create')).ok).id;
    await invoke(probe.driver, 'project_rename', { id, title });
    const loaded = JSON.parse((await invoke(probe.driver, 'project_load', { id })).ok);
    writeFileSync(join(loaded.dir, 'index.html'), GOOD);
    ids.push({ id, dir: loaded.dir });
  }
  const expected = JSON.parse((await invoke(probe.driver, 'deps_status')).ok).engineExpected;
  await probe.close();
  installStandInTools(home, expected);
  writeFileSync(join(ids[1].dir, '.glimmerdeck', 'chat.json'), chatText);
  return { home, binary, short: ids[0].id, long: ids[1].id };
}

const cpuTicks = (pid) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
};
const comm = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
};

// One start of `side`: the figures above, or { ended: ms }.
async function start(side) {
  const { home, binary } = side;
  const logBefore = home.log().length;
  const endedNow = () => home.log().slice(logBefore).includes('web-process-terminated');
  const inspector = await freePort();
  const t0 = performance.now();
  const proc = spawn(realpathSync(binary), ['--automation'], {
    env: { ...home.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
    stdio: 'ignore',
  });
  const exited = new Promise((resolve) => proc.once('exit', resolve));
  const port = await freePort();
  const driverProc = spawn('WebKitWebDriver', [`--port=${port}`, `--target=127.0.0.1:${inspector}`], { env: home.env, stdio: 'ignore' });
  let d = null;
  try {
    // Until the last entry shows, or the page is ended.
    let open = null;
    while (open === null) {
      const now = performance.now() - t0;
      if (endedNow()) return { ended: now };
      if (now > LIMIT_MS) return { ended: now, limit: true };
      try {
        d ??= await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({ browserName: 'Glimmerdeck' }).build();
        if (await d.executeScript(SHOWS, LAST_TEXT)) open = performance.now() - t0;
      } catch {
        d = null;
      }
      if (open === null) await sleep(25);
    }
    const web = tree(proc.pid).filter((p) => comm(p) === 'WebKitWebProces');
    const cpuMs = (web.reduce((s, p) => s + cpuTicks(p), 0) * 1000) / 100;
    const a0 = performance.now();
    await invoke(d, 'settings_get');
    const answer = performance.now() - a0;
    const c0 = performance.now();
    await d.executeScript(`document.querySelector('.project-item[data-project="${side.short}"] .project-name').click()`);
    while (!(await d.executeScript(`return !!document.querySelector('.chat-empty')`))) await sleep(10);
    const toShort = performance.now() - c0;
    const s0 = performance.now();
    await d.executeScript(`document.querySelector('.project-item[data-project="${side.long}"] .project-name').click()`);
    for (;;) {
      if (endedNow()) return { ended: performance.now() - t0 };
      if (await d.executeScript(SHOWS, LAST_TEXT)) break;
      await sleep(10);
    }
    const switched = performance.now() - s0;
    await sleep(1000);
    const memory = tree(proc.pid).reduce((s, p) => s + rssKiB(p), 0) / 1024;
    if (endedNow()) return { ended: performance.now() - t0 };
    return { open, cpuMs, answer, toShort, switched, memory };
  } finally {
    try {
      await d?.quit();
    } catch {
      // The session went with the page.
    }
    driverProc.kill('SIGTERM');
    proc.kill('SIGTERM');
    await Promise.race([exited, sleep(20000)]);
  }
}

const row = (name, xs, digits = 0) => {
  if (xs.length === 0) return `${name.padEnd(40)} -`;
  const [q1, q2, q3] = quartiles(xs);
  return `${name.padEnd(40)} ${q2.toFixed(digits).padStart(9)} (${q1.toFixed(digits)}-${q3.toFixed(digits)})`;
};

const homes = [];
try {
  console.log(`opening a long chat at the start, ${SAMPLES} starts per side and size, interleaved; median (quartiles)`);
  for (const mb of SIZES) {
    const text = longChatText(Math.round(mb * 1_000_000));
    const sides = [await prepare(APP, text), await prepare(BASELINE, text)];
    homes.push(...sides.map((s) => s.home));
    const results = [[], []];
    for (let i = 0; i < SAMPLES; i++) {
      const order = i % 2 ? [1, 0] : [0, 1];
      for (const k of order) results[k].push(await start(sides[k]));
    }
    console.log(`\n${mb} MB chat (${JSON.parse(text).length} entries)`);
    const opened = results.map((r) => r.filter((x) => x.ended === undefined));
    for (const [k, name] of [
      [0, 'app'],
      [1, 'baseline'],
    ]) {
      const gone = results[k].filter((x) => x.ended !== undefined);
      console.log(
        `  ${name}: opened ${opened[k].length} of ${SAMPLES}; ended ${gone.length}${
          gone.length
            ? `, after ${row(
                '',
                gone.map((x) => x.ended),
              ).trim()} ms`
            : ''
        }`,
      );
      for (const [field, label, digits] of [
        ['open', 'start to last entry (ms)', 0],
        ['cpuMs', 'page CPU until then (ms)', 0],
        ['answer', 'bridge round trip after (ms)', 1],
        ['toShort', 'switch to a short chat (ms)', 0],
        ['switched', 'switch back to it (ms)', 0],
        ['memory', 'program and web processes (MiB)', 0],
      ])
        console.log(
          `  ${row(
            `  ${label}`,
            opened[k].map((x) => x[field]),
            digits,
          )}`,
        );
    }
    const both = results[0].map((a, i) => [a, results[1][i]]).filter(([a, b]) => a.ended === undefined && b.ended === undefined);
    if (both.length > 0) {
      console.log(`  paired (${both.length}):`);
      console.log(
        `  ${pairRow(
          'start to last entry (ms)',
          both.map(([a]) => a.open),
          both.map(([, b]) => b.open),
        )}`,
      );
      console.log(
        `  ${pairRow(
          'switch back to it (ms)',
          both.map(([a]) => a.switched),
          both.map(([, b]) => b.switched),
        )}`,
      );
    }
  }
} finally {
  for (const home of homes) await home.remove();
}
