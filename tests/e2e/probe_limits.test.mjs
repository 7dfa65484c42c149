// Tool detection against programs that never answer: every program the setup check runs (the
// version probes of node, npm, ffmpeg, claude and codex, and the engine's browser check) in turn
// hangs on its first call and answers on later ones. The window says it is checking while the
// check runs, then shows the setup screen naming the program that did not answer, with that
// program killed; Check again asks it afresh and finds it. A second check while the first one's
// probe still hangs asks afresh instead of waiting for it.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { invoke, openApp, privateHome, scaled, screenshots, waitFor } from './harness.mjs';

const homes = [];
after(async () => {
  for (const home of homes) await home.remove();
});

const ENGINE_VERSION = /ENGINE_VERSION = "([^"]+)"/.exec(readFileSync(new URL('../../src/engine/engine.h', import.meta.url), 'utf8'))[1];

// The shell lines that make a stand-in hang on its first call: it leaves a mark, writes its
// process id and turns into a sleep that outlasts any test; later calls find the mark and answer.
const hangFirst = (dir) => `if mkdir '${dir}/asked' 2>/dev/null; then echo $$ > '${dir}/pid'; exec sleep 600; fi\n`;

// A private home whose tools folder (put in front of the machine's by the test build) holds
// stand-ins of node, npm, ffmpeg, claude and codex, and whose data folder holds the engine at the
// expected version; `hangs` names the one that hangs on its first call. Each version call is
// counted in the home's `asked-{program}` file.
function home(hangs, limitMs) {
  const h = privateHome();
  homes.push(h);
  const tools = join(h.dir, 'tools');
  const hang = join(h.dir, 'hang');
  mkdirSync(tools);
  mkdirSync(hang);
  const versions = {
    npm: 'echo 10.9.2',
    ffmpeg: "echo 'ffmpeg version 6.1.1-3 Copyright (c) 2000-2023 the FFmpeg developers'",
    claude: "echo '2.1.346 (Claude Code)'",
    codex: 'echo codex-cli 0.171.0',
    // The real Node.js, for its version and for the engine's command line.
    node: `exec '${process.execPath}' --version`,
  };
  for (const [name, answer] of Object.entries(versions)) {
    const flag = name === 'ffmpeg' ? '-version' : '--version';
    const script =
      `#!/bin/sh\nif [ "$1" = ${flag} ]; then\n  echo >> '${h.dir}/asked-${name}'\n` +
      (hangs === name ? `  ${hangFirst(hang)}` : '') +
      `  ${answer}\n  exit 0\nfi\n` +
      (name === 'node' ? `exec '${process.execPath}' "$@"\n` : 'exit 1\n');
    writeFileSync(join(tools, name), script, { mode: 0o755 });
  }
  const engine = join(h.dataDir, 'engine', 'node_modules', 'hyperframes');
  mkdirSync(join(engine, 'bin'), { recursive: true });
  writeFileSync(join(engine, 'package.json'), JSON.stringify({ name: 'hyperframes', version: ENGINE_VERSION }));
  writeFileSync(
    join(engine, 'bin', 'hyperframes.mjs'),
    `import { appendFileSync, mkdirSync, writeFileSync } from 'node:fs';
const args = process.argv.slice(2);
if (args[0] !== 'browser' || args[1] !== 'path') process.exit(1);
appendFileSync('${h.dir}/asked-browser', '\\n');
let hang = ${hangs === 'browser'};
try {
  if (hang) mkdirSync('${hang}/asked');
} catch {
  hang = false;
}
if (hang) {
  writeFileSync('${hang}/pid', String(process.pid));
  setInterval(() => {}, 1000);
} else {
  console.log('/usr/bin/chromium');
}
`,
  );
  // The search path holds only what the stand-ins and the harness run: no other node, npm or
  // ffmpeg of the machine's stands in for one that hangs.
  const system = join(h.dir, 'system');
  mkdirSync(system);
  for (const name of ['sh', 'mkdir', 'sleep', 'WebKitWebDriver']) {
    const found = process.env.PATH.split(':').find((dir) => dir && existsSync(join(dir, name)));
    symlinkSync(join(found, name), join(system, name));
  }
  Object.assign(h.env, {
    LANG: 'en_US.UTF-8',
    PATH: system,
    GLIMMERDECK_TEST_TOOL_FOLDERS: tools,
    GLIMMERDECK_TEST_PROBE_LIMIT_MS: String(limitMs),
  });
  h.asked = (name) => {
    const file = join(h.dir, `asked-${name}`);
    return existsSync(file) ? readFileSync(file, 'utf8').length : 0;
  };
  // The process id of the call that hangs, once it has started.
  h.hungPid = () => {
    const pid = existsSync(join(hang, 'pid')) ? readFileSync(join(hang, 'pid'), 'utf8').trim() : '';
    return pid ? Number(pid) : null;
  };
  return h;
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

const js = (driver, expression, ...args) => driver.executeScript(`return (${expression})`, ...args);
const text = (driver, selector) => js(driver, `document.querySelector(arguments[0])?.textContent ?? null`, selector);
const rowsState = (driver) =>
  js(
    driver,
    `[...document.querySelectorAll('.checks > li')].map((li) => [li.dataset.check, li.classList.contains('ok'), li.querySelector('.muted')?.textContent ?? ''])`,
  );

// The limit the test build gives every probe: long enough for a stand-in that answers (a shell
// script, or Node.js running the engine's script) on a busy machine.
const LIMIT = scaled(5000);

const engineMissing = `Glimmerdeck Core ${ENGINE_VERSION}, about 300 MB with its renderer`;
// [program that hangs, its name in the setup screen's notice, the rows it leaves unmet with their
// details (an agent that hangs leaves the other to meet the check; without Node.js the engine's
// browser check is not run)]
const cases = [
  ['node', 'node --version', { node: 'Did not answer in time', engine: engineMissing }],
  ['npm', 'npm --version', {}],
  ['ffmpeg', 'ffmpeg -version', { ffmpeg: 'Did not answer in time' }],
  ['claude', 'claude --version', {}],
  ['codex', 'codex --version', {}],
  ['browser', 'the Glimmerdeck Core browser check', { engine: engineMissing }],
];

describe('a program that does not answer the setup check', () => {
  for (const [program, named, unmet] of cases) {
    test(`${program}: the setup screen names it, and Check again finds it`, async () => {
      const h = home(program, LIMIT);
      const app = await openApp(h);
      const d = app.driver;
      try {
        // The window is never blank: from the page's first drawing it says it is checking, for as
        // long as the probe hangs (the start's check cannot answer before the probe's limit), until
        // the setup screen shows.
        const states = [];
        await waitFor(async () => {
          const state = await js(
            d,
            `document.querySelector('.setup-unanswered') ? 'setup' : document.querySelector('.start-checking')?.textContent ?? document.body.innerText`,
          );
          if (states.at(-1) !== state) states.push(state);
          return state === 'setup';
        }, 'the setup screen');
        const first = states.indexOf('Checking your computer…');
        assert.ok(first >= 0, `the window said it was checking (${JSON.stringify(states)})`);
        assert.deepEqual(states.slice(first), ['Checking your computer…', 'setup']);
        assert.ok(
          states.slice(0, first).every((s) => s === ''),
          'nothing but the page being mounted came before',
        );
        assert.equal(
          await text(d, '.setup-unanswered'),
          `No answer in time from ${named}. Each counts as missing until it answers; Check again asks again.`,
        );
        const rows = await rowsState(d);
        assert.deepEqual(
          rows.map(([id]) => id),
          ['node', 'ffmpeg', 'agents', 'engine'],
        );
        for (const [id, ok, shownDetail] of rows) {
          if (id in unmet) {
            assert.equal(ok, false, `${id} is unmet`);
            assert.equal(shownDetail, unmet[id]);
          } else {
            assert.equal(ok, true, `${id} is met: ${shownDetail}`);
          }
        }
        // The program that did not answer was ended, not left running.
        const pid = h.hungPid();
        assert.ok(pid !== null, 'the stand-in hung');
        await waitFor(() => !alive(pid), 'the hanging program ended');
        if (program === 'claude') await screenshots(d, 'probe-limits-unanswered');

        const before = h.asked(program);
        await (await d.findElement(By.xpath("//button[normalize-space()='Check again']"))).click();
        await waitFor(async () => (await text(d, '.setup-unanswered')) === null, 'the notice gone after Check again');
        assert.ok(h.asked(program) > before, 'Check again asked the program again');
        assert.deepEqual(
          (await rowsState(d)).map(([id, ok]) => [id, ok]),
          ['node', 'ffmpeg', 'agents', 'engine'].map((id) => [id, true]),
        );
        const done = await d.findElement(By.xpath("//button[normalize-space()='Start making videos']"));
        assert.equal(await done.isEnabled(), true);
      } finally {
        await app.close();
      }
    });
  }

  test('a second check while the first one waits on a hanging program asks afresh', async () => {
    // A limit long enough that the start's check is still waiting when the test asks.
    const h = home('claude', scaled(20000));
    const app = await openApp(h);
    const d = app.driver;
    try {
      await waitFor(
        async () => h.hungPid() !== null && (await text(d, '.start-checking')) === 'Checking your computer…',
        'the start held by the hanging claude',
      );
      const pid = h.hungPid();
      const reply = JSON.parse((await invoke(d, 'deps_status')).ok);
      assert.equal(reply.claude, '2.1.346 (Claude Code)');
      assert.deepEqual(reply.unanswered, []);
      assert.equal(reply.ready, true);
      // It answered while the first check's probe was still running.
      assert.ok(alive(pid), 'the first probe still runs');
      assert.equal(await text(d, '.start-checking'), 'Checking your computer…');
      // The line fades in after a moment, so that a quick start does not flash it.
      await waitFor(
        () => js(d, `getComputedStyle(document.querySelector('.start-checking')).opacity === '1'`),
        'the checking line faded in',
      );
      await screenshots(d, 'probe-limits-checking');
      // The start's own check ends at its limit, with claude unanswered.
      await waitFor(() => text(d, '.setup-unanswered'), 'the setup screen of the start');
      assert.ok(!alive(pid));
    } finally {
      await app.close();
    }
  });
});
