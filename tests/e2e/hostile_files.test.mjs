// FIFOs an agent left in a project and in the data folder, met by the real window: the
// application starts, every command answers within a second with a clear message, and the
// window keeps answering.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { invoke, openApp, privateHome, scaled } from './harness.mjs';

let home;
let app;

// Calls a command from the page and times it there, from the call to the answer.
function timed(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     if (args.onEvent === 'channel') args.onEvent = window.__GD__.channel(() => {});
     const start = performance.now();
     window.__GD__.invoke(cmd, args).then(
       (v) => done({ ok: JSON.stringify(v), ms: performance.now() - start }),
       (e) => done({ err: e, ms: performance.now() - start }));`,
    cmd,
    args,
  );
}

const mkfifo = (path) => execFileSync('mkfifo', [path]);

// A command that blocks on a FIFO never answers; this limit (scaled) only tells that apart from
// a busy machine's slow answer.
const AT_ONCE = scaled(30000);

before(async () => {
  home = privateHome();
  // The settings file is a FIFO from the start: the window must open all the same.
  execFileSync('mkdir', ['-p', home.dataDir]);
  mkfifo(join(home.dataDir, 'settings.json'));
  app = await openApp(home);
});

after(async () => {
  await app?.close();
  await home?.remove();
});

test('a FIFO as settings.json leaves the defaults and a window that answers', async () => {
  const r = await timed(app.driver, 'settings_get');
  assert.equal(r.ok, '{"agent":"claude","claudeModel":"","codexModel":"","renderQuality":"looks"}');
  assert.ok(r.ms < AT_ONCE, `${r.ms} ms`);
});

test('FIFOs as chat.json, project.json and CLAUDE.md answer at once', async () => {
  const make = async () => JSON.parse((await invoke(app.driver, 'project_create')).ok).id;
  const chatFifo = await make();
  const metaFifo = await make();
  const guideFifo = await make();
  const folder = (id) => join(home.dataDir, 'projects', id);
  const replace = (path) => {
    rmSync(path);
    mkfifo(path);
  };
  replace(join(folder(chatFifo), '.glimmerdeck', 'chat.json'));
  replace(join(folder(metaFifo), '.glimmerdeck', 'project.json'));
  replace(join(folder(guideFifo), 'CLAUDE.md'));
  const notRegular = ': the file is not a regular file';

  const load = await timed(app.driver, 'project_load', { id: chatFifo });
  assert.equal(load.err, `Could not read ${join(folder(chatFifo), '.glimmerdeck', 'chat.json')}${notRegular}`);
  assert.ok(load.ms < AT_ONCE, `project_load: ${load.ms} ms`);

  const list = await timed(app.driver, 'projects_list');
  const ids = JSON.parse(list.ok)
    .map((p) => p.id)
    .sort();
  assert.deepEqual(ids, [chatFifo, guideFifo].sort());
  assert.ok(list.ms < AT_ONCE, `projects_list: ${list.ms} ms`);

  const meta = await timed(app.driver, 'project_load', { id: metaFifo });
  assert.equal(meta.err, `Could not read ${join(folder(metaFifo), '.glimmerdeck', 'project.json')}${notRegular}`);
  assert.ok(meta.ms < AT_ONCE, `project_load: ${meta.ms} ms`);

  const send = await timed(app.driver, 'agent_send', {
    projectId: guideFifo,
    prompt: 'make a video',
    onEvent: 'channel',
  });
  assert.equal(send.err, `Could not update CLAUDE.md${notRegular}`);
  assert.ok(send.ms < AT_ONCE, `agent_send: ${send.ms} ms`);

  // The window still runs its page and answers the bridge.
  assert.equal(await app.driver.executeScript('return 6 * 7'), 42);
  assert.ok((await timed(app.driver, 'settings_get')).ok);
});
