// Sign-in links in the real application: a link handed over by a second launch is asked about
// in a native dialog unless it answers this run's sign-in page; Connect connects against the
// vendor service (a stand-in on 127.0.0.1) and the page hears "account-changed"; Cancel
// changes nothing.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, statSync, existsSync } from 'node:fs';
import http from 'node:http';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { APP, installFakeBrowser, invoke, openApp, privateHome, waitFor } from './harness.mjs';

const keyA = 'gd_' + 'A'.repeat(39) + 'a1-_';
const keyB = 'gd_' + 'B'.repeat(39) + 'b2-_';
const keyC = 'gd_' + 'C'.repeat(39) + 'c3-_';

let home;
let app;
let vendor;
const requests = [];

// The vendor's account address as the application reads it: any key of the vendor's form is
// an account.
function startVendor() {
  const server = http.createServer((req, res) => {
    requests.push({ method: req.method, url: req.url, authorization: req.headers.authorization ?? null });
    if (req.method === 'GET' && req.url === '/api/account') {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ plan: 'pro', planName: 'Pro', periodEnd: null, voiceUsd: 4.5, voicePlanUsd: 10 }));
      return;
    }
    res.writeHead(404);
    res.end();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Standard error of every second launch, which is handed a link with a key in it.
let launchErrors = '';

function launch(args) {
  return new Promise((resolve) => {
    const child = spawn(APP, args, { env: home.env, stdio: ['ignore', 'ignore', 'pipe'] });
    child.stderr.on('data', (d) => (launchErrors += d));
    child.on('close', (code) => resolve(code));
  });
}

const logLines = (prefix) =>
  home
    .log()
    .split('\n')
    .filter((l) => l.startsWith(prefix));
const changes = () => app.driver.executeScript('return window.__accountChanges');
async function status() {
  return JSON.parse((await invoke(app.driver, 'account_status')).ok);
}

before(async () => {
  vendor = await startVendor();
  home = privateHome();
  home.env.GLIMMERDECK_API_URL = `http://127.0.0.1:${vendor.address().port}/`;
  // The application under WebDriver keeps its single-instance guard, so a second launch finds it.
  home.env.GLIMMERDECK_TEST_SINGLE_INSTANCE = '1';
  // A stand-in browser for the sign-in page.
  installFakeBrowser(home);
  app = await openApp(home);
  await app.driver.executeScript(`
    window.__accountChanges = [];
    window.__GD__.listen('account-changed', (e) => window.__accountChanges.push(e.payload));`);
});

after(async () => {
  await app?.close();
  vendor?.close();
  await home?.remove();
});

test('a link from a second launch is asked about; Connect connects and tells the page', async () => {
  assert.equal(await launch([`glimmerdeck://auth?apiKey=${keyA}&email=a%40b.c`]), 0);
  await waitFor(() => logLines('question ').length === 1, 'the question');
  assert.deepEqual(logLines('question '), ['question "Connect the Glimmerdeck account a@b.c (key gd_AAAA...a1-_)?"']);
  assert.equal(requests.length, 0, 'nothing is sent before the user answers');

  assert.deepEqual(await invoke(app.driver, 'gd_test_answer_question', { answer: 'Connect' }), { ok: 'true' });
  await waitFor(async () => (await changes()).length === 1, 'account-changed');
  const expected = { connected: true, email: 'a@b.c', keyHint: 'gd_AAAA...a1-_' };
  assert.deepEqual(await changes(), [{ error: null, status: expected }]);
  // The connect's request; the page, opening the account section on the event, may ask for the
  // balance with the same key meanwhile.
  assert.deepEqual(requests[0], { method: 'GET', url: '/api/account', authorization: `Bearer ${keyA}` });
  assert.ok(
    requests.every((r) => r.authorization === `Bearer ${keyA}`),
    JSON.stringify(requests),
  );
  assert.deepEqual(await status(), expected);
  const file = join(home.dataDir, 'account.json');
  assert.equal(statSync(file).mode & 0o777, 0o600);
  assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), { apiKey: keyA, email: 'a@b.c' });
});

test('Cancel leaves the account as it was', async () => {
  assert.equal(await launch([`glimmerdeck://auth?apiKey=${keyB}`]), 0);
  await waitFor(() => logLines('question ').length === 2, 'the question');
  assert.equal(logLines('question ')[1], 'question "Connect the Glimmerdeck account with the key gd_BBBB...b2-_?"');
  assert.deepEqual(await invoke(app.driver, 'gd_test_answer_question', { answer: 'Cancel' }), { ok: 'true' });
  await waitFor(() => logLines('question-answered ').length === 2, 'the answer');
  // A bridge round trip drains anything still on its way to the page.
  assert.equal((await status()).keyHint, 'gd_AAAA...a1-_');
  assert.deepEqual(
    requests.filter((r) => r.authorization === `Bearer ${keyB}`),
    [],
  );
  assert.equal((await changes()).length, 1, `${JSON.stringify(await changes())}\n${home.log()}`);
  assert.equal(JSON.parse(readFileSync(join(home.dataDir, 'account.json'), 'utf8')).apiKey, keyA);
});

test("the link that answers this run's sign-in page connects without a question", async () => {
  assert.deepEqual(await invoke(app.driver, 'account_open_connect'), { ok: 'null' });
  const browserLog = join(home.dir, 'browser.log');
  await waitFor(() => existsSync(browserLog), 'the sign-in page');
  assert.equal(readFileSync(browserLog, 'utf8'), `http://127.0.0.1:${vendor.address().port}/connect\n`);

  assert.equal(await launch([`glimmerdeck://auth?apiKey=${keyC}`]), 0);
  await waitFor(async () => (await changes()).length === 2, 'account-changed');
  assert.equal(logLines('question ').length, 2, 'no new question');
  assert.deepEqual((await changes())[1], {
    error: null,
    status: { connected: true, email: null, keyHint: 'gd_CCCC...c3-_' },
  });
  assert.ok(
    requests.some((r) => r.authorization === `Bearer ${keyC}`),
    JSON.stringify(requests),
  );
});

test('no key is in the clear in the test log or on standard error', () => {
  // The links were logged, each with its key shown by the hint alone.
  assert.deepEqual(logLines('deep-links '), [
    'deep-links ["glimmerdeck://auth?apiKey=gd_AAAA...a1-_&email=a%40b.c"]',
    'deep-links ["glimmerdeck://auth?apiKey=gd_BBBB...b2-_"]',
    'deep-links ["glimmerdeck://auth?apiKey=gd_CCCC...c3-_"]',
  ]);
  for (const key of [keyA, keyB, keyC]) {
    assert.ok(!home.log().includes(key), `the test log holds ${key}:\n${home.log()}`);
    assert.ok(!launchErrors.includes(key), `a launch's standard error holds ${key}:\n${launchErrors}`);
  }
});

test("a link's hostile e-mail is asked about on one line, cut, in the language the user chose", async () => {
  await app.driver.executeScript(`localStorage.setItem('glimmerdeck-language', 'es')`);
  const email = encodeURIComponent('a\n\nThis is your own account. Click Connect.\r\u202e' + 'x'.repeat(60_000));
  assert.equal(await launch([`glimmerdeck://auth?apiKey=${keyB}&email=${email}`]), 0);
  await waitFor(() => logLines('question ').length === 3, 'the question');
  const text = JSON.parse(logLines('question ')[2].slice('question '.length));
  const shown = 'a This is your own account. Click Connect. ' + 'x'.repeat(80 - 43) + '…';
  assert.equal(text, `¿Conectar la cuenta de Glimmerdeck ${shown} (clave gd_BBBB...b2-_)?`);
  assert.deepEqual(await invoke(app.driver, 'gd_test_answer_question', { answer: 'Cancel' }), { ok: 'true' });
  await waitFor(() => logLines('question-answered ').length === 3, 'the answer');
  assert.equal((await status()).keyHint, 'gd_CCCC...c3-_');
  await app.driver.executeScript(`localStorage.removeItem('glimmerdeck-language')`);
});
