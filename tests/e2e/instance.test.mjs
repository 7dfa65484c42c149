// Single instance and deep links: a second launch hands its link to the running instance and
// ends with status 0, leaving one process.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, test } from 'node:test';
import { APP, privateHome, waitFor } from './harness.mjs';

let home;
let first;

before(async () => {
  home = privateHome();
  first = spawn(APP, [], { env: home.env, stdio: 'ignore' });
  await waitFor(() => home.log().includes('page-loaded'), 'the first instance');
});

after(async () => {
  if (first && first.exitCode === null) {
    const ended = new Promise((resolve) => first.on('exit', resolve));
    first.kill('SIGTERM');
    await ended;
  }
  await home?.remove();
});

function launch(args) {
  return new Promise((resolve) => {
    const child = spawn(APP, args, { env: home.env, stdio: 'ignore' });
    child.on('exit', (code, signal) => resolve({ code, signal, pid: child.pid }));
  });
}

test('a second launch exits 0 and hands its account link to handle_deep_links', async () => {
  const link = 'GLIMMERDECK://auth?apiKey=gd_' + 'a'.repeat(43) + '&email=a%40b.c';
  const second = await launch([link]);
  assert.deepEqual({ code: second.code, signal: second.signal }, { code: 0, signal: null });
  await waitFor(() => home.log().includes('second-instance'), 'the second-instance callback');
  const lines = home
    .log()
    .split('\n')
    .filter((l) => l.startsWith('deep-links '));
  // The test log shows the key by its hint only.
  assert.deepEqual(lines, ['deep-links ["glimmerdeck://auth?apiKey=gd_aaaa...aaaa&email=a%40b.c"]']);
  // The first instance still runs; the second left nothing behind.
  assert.equal(first.exitCode, null);
  assert.throws(() => process.kill(second.pid, 0));
});

test('a second launch without a link still ends with status 0 and sends no deep-link event', async () => {
  const before = home
    .log()
    .split('\n')
    .filter((l) => l === 'second-instance').length;
  const second = await launch(['--some-argument']);
  assert.equal(second.code, 0);
  await waitFor(
    () =>
      home
        .log()
        .split('\n')
        .filter((l) => l === 'second-instance').length ===
      before + 1,
    'the callback',
  );
  assert.equal(
    home
      .log()
      .split('\n')
      .filter((l) => l.startsWith('deep-links ')).length,
    1,
  );
});
