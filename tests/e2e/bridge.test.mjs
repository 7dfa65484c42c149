// The bridge as the page meets it: replies, errors, channels, the preview frame's isolation,
// the page's policy, dialogs, links, navigation and media over the loopback endpoint.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By } from 'selenium-webdriver';
import { APP_VERSION, findVisibleWindow, installFakeBrowser, invoke, openApp, privateHome, visibleWindow, waitFor } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
let home;
let app;
let projectId;

before(async () => {
  home = privateHome();
  // A stand-in browser: the default handler of https links in this private XDG setup.
  installFakeBrowser(home);
  app = await openApp(home);
  // A real project whose folder the preview scheme serves, with a video in it.
  const created = await invoke(app.driver, 'project_create');
  assert.ok(created.ok, JSON.stringify(created));
  projectId = JSON.parse(created.ok).id;
  const loaded = JSON.parse((await invoke(app.driver, 'project_load', { id: projectId })).ok);
  const preview = loaded.dir;
  copyFileSync(join(here, 'fixtures', 'clip.webm'), join(preview, 'clip.webm'));
});

after(async () => {
  await app?.close();
  await home?.remove();
});

test('a bridge call resolves with the reply JSON in its key order', async () => {
  const r = await invoke(app.driver, 'settings_get');
  assert.deepEqual(r, { ok: '{"agent":"claude","claudeModel":"","codexModel":"","renderQuality":"looks"}' });
});

test('an unknown command and a bad argument reject with the plain texts', async () => {
  assert.deepEqual(await invoke(app.driver, 'Settings_get'), { err: 'Command Settings_get not found', type: 'string' });
  assert.deepEqual(await invoke(app.driver, 'agent_cancel', { projectId: null }), {
    err: 'invalid args `projectId` for command `agent_cancel`: invalid type: null, expected a string',
    type: 'string',
  });
  assert.deepEqual(await invoke(app.driver, 'agent_cancel', {}), {
    err: 'invalid args `projectId` for command `agent_cancel`: command agent_cancel missing required key projectId',
    type: 'string',
  });
});

test('shell commands outside the grant are refused; granted ones answer', async () => {
  assert.deepEqual(await invoke(app.driver, 'plugin:app|version'), { ok: JSON.stringify(APP_VERSION) });
  for (const cmd of [
    'plugin:window|close',
    'plugin:window|set_size',
    'plugin:webview|create_webview',
    'plugin:opener|open_path',
    'plugin:deep-link|get_current',
  ]) {
    const r = await invoke(app.driver, cmd);
    assert.equal(r.type, 'string', cmd);
    assert.equal(r.err, `${cmd} is not allowed for the window main`);
  }
  const file = await invoke(app.driver, 'plugin:opener|open_url', { url: 'file:///etc/passwd' });
  assert.equal(file.err, 'Not allowed to open the URL file:///etc/passwd');
});

test('a channel delivers 1,000 events in order before the reply', async () => {
  const r = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    const seen = [];
    const ch = window.__GD__.channel((e) => seen.push(e.n));
    window.__GD__.invoke('gd_test_channel', { count: '1000', onEvent: ch }).then(
      (reply) => done({ reply, count: seen.length, ordered: seen.every((n, i) => n === i) }),
      (e) => done({ err: String(e) }));`);
  assert.deepEqual(r, { reply: 1000, count: 1000, ordered: true });
});

test('a channel handler that throws keeps neither the later events nor the reply from the page', async () => {
  const r = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    const seen = [];
    const ch = window.__GD__.channel((e) => { seen.push(e.n); if (e.n % 3 === 1) throw new Error('handler fault'); });
    window.__GD__.invoke('gd_test_channel', { count: '10', onEvent: ch }).then(
      (reply) => done({ reply, seen }),
      (e) => done({ err: String(e) }));`);
  assert.deepEqual(r, { reply: 10, seen: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9] });
});

test('the preview frame and a frame nested in it reach no command', async () => {
  // settings.json is written once through the bridge, so its bytes can be compared afterwards.
  const set = await invoke(app.driver, 'settings_set', { settings: { agent: 'claude', renderQuality: 'draft' } });
  assert.ok(set.ok, JSON.stringify(set));
  const settingsPath = join(home.dataDir, 'settings.json');
  const before = readFileSync(settingsPath, 'utf8');
  const refusedBefore = (home.log().match(/^bridge-refused$/gm) || []).length;
  // Agent-written code runs in the preview frame as the page's own scripts: put scripts that
  // try the bridge into the runtime page, and into a frame nested inside it.
  const attack = (label) => `
    const tries = [];
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.gdipc;
    tries.push('handler:' + !!handler);
    const call = (key) => handler && handler.postMessage(JSON.stringify({ key, kind: 'call', id: 7, cmd: 'settings_set', args: { settings: { agent: 'codex' } } }));
    try { call(undefined); call(''); call('0'.repeat(64)); tries.push('posted'); } catch (e) { tries.push('post failed'); }
    try { tries.push('top:' + typeof window.top.__GD__); } catch (e) { tries.push('top blocked'); }
    try { tries.push('own:' + typeof window.__GD__); } catch (e) { tries.push('own blocked'); }
    fetch('asset://localhost/' + encodeURIComponent(${JSON.stringify(settingsPath)}))
      .then((r) => r.text()).then(() => 'asset read', () => 'asset blocked')
      .then((t) => { tries.push(t); window.top.postMessage({ frame: '${label}', tries }, '*'); });`;
  await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.__reports = [];
    window.addEventListener('message', (e) => window.__reports.push(e.data));
    const frame = document.createElement('iframe');
    frame.id = 'attack-frame';
    frame.src = window.__GD__.previewUrl('runtime.html');
    frame.addEventListener('load', () => done(true), { once: true });
    document.body.appendChild(frame);`);
  await app.driver.switchTo().frame(await app.driver.findElement(By.id('attack-frame')));
  try {
    await app.driver.executeScript(
      `
      const own = document.createElement('script');
      own.textContent = arguments[0];
      document.body.appendChild(own);
      const nested = document.createElement('iframe');
      nested.srcdoc = '<!doctype html><body><script>' + arguments[1] + '<' + '/script></body>';
      document.body.appendChild(nested);`,
      attack('preview'),
      attack('nested'),
    );
  } finally {
    await app.driver.switchTo().defaultContent();
  }
  await waitFor(async () => (await app.driver.executeScript('return window.__reports.length')) >= 2, 'both frames');
  const reports = await app.driver.executeScript('return window.__reports');
  const byFrame = Object.fromEntries(reports.map((r) => [r.frame, r.tries]));
  for (const frame of ['preview', 'nested']) {
    assert.ok(byFrame[frame].includes('top blocked'), `${frame}: ${byFrame[frame]}`);
    assert.ok(byFrame[frame].includes('own:undefined'), `${frame}: ${byFrame[frame]}`);
    assert.ok(byFrame[frame].includes('asset blocked'), `${frame}: ${byFrame[frame]}`);
  }
  // The frames' messages arrived and were refused (three tries from each frame).
  await waitFor(() => (home.log().match(/^bridge-refused$/gm) || []).length >= refusedBefore + 6, 'the refusals');
  // A round trip after the refusals: nothing they sent ran in between.
  assert.deepEqual(await invoke(app.driver, 'settings_get'), {
    ok: '{"agent":"claude","claudeModel":"","codexModel":"","renderQuality":"draft"}',
  });
  assert.equal(readFileSync(settingsPath, 'utf8'), before);
});

test('an inline script without its hash is refused by the policy', async () => {
  const r = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    document.addEventListener('securitypolicyviolation', (e) =>
      done({ directive: e.violatedDirective, ran: window.__inlineRan === true }), { once: true });
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true';
    document.head.appendChild(s);`);
  assert.equal(r.ran, false);
  assert.match(r.directive, /^script-src/);
});

test('confirm returns a promise and alert returns at once', async () => {
  const r = await app.driver.executeScript(`
    const p = window.confirm('Delete?');
    const a = window.alert('Hello');
    return { promise: p instanceof Promise, alert: a === undefined };`);
  assert.deepEqual(r, { promise: true, alert: true });
});

test('a _blank https link reaches the default browser while the page stays', async () => {
  const url = await app.driver.getCurrentUrl();
  await app.driver.executeScript(`
    const a = document.createElement('a');
    a.id = 'out'; a.href = 'https://example.org/docs?x=1'; a.target = '_blank'; a.textContent = 'docs';
    a.style.cssText = 'position:fixed;top:200px;left:200px;font-size:30px;z-index:9';
    document.body.appendChild(a);`);
  await app.driver.findElement(By.id('out')).click();
  const browserLog = join(home.dir, 'browser.log');
  await waitFor(() => existsSync(browserLog) && readFileSync(browserLog, 'utf8').includes('https://example.org/docs?x=1'), 'the browser');
  assert.equal(await app.driver.getCurrentUrl(), url);
});

test('a navigation to an outside address is refused', async () => {
  const url = await app.driver.getCurrentUrl();
  assert.equal(url, 'gdapp://localhost/index.html');
  await app.driver.executeScript(`location.href = 'https://example.org/elsewhere';`);
  await waitFor(() => home.log().includes('navigation-refused https://example.org/elsewhere'), 'the refusal');
  // A round trip through the page shows it is still the application's page.
  assert.ok((await invoke(app.driver, 'settings_get')).ok);
  assert.equal(await app.driver.getCurrentUrl(), url);
});

test('the preview runtime page arrives with its content-security policy', async () => {
  await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const frame = document.createElement('iframe');
    frame.id = 'runtime-frame';
    frame.src = window.__GD__.previewUrl('runtime.html');
    frame.addEventListener('load', () => done(true), { once: true });
    document.body.appendChild(frame);`);
  await app.driver.switchTo().frame(await app.driver.findElement(By.id('runtime-frame')));
  try {
    const r = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      document.addEventListener('securitypolicyviolation',
        (e) => done({ directive: e.violatedDirective, url: location.href }), { once: true });
      const img = document.createElement('img');
      img.src = 'http://127.0.0.1:9/outside.png';
      document.body.appendChild(img);`);
    assert.match(r.directive, /^img-src/, JSON.stringify(r));
    assert.equal(r.url, 'gdpreview://localhost/runtime.html');
  } finally {
    await app.driver.switchTo().defaultContent();
  }
});

test('a video served through the preview route plays and seeks', async () => {
  const base = JSON.parse((await invoke(app.driver, 'preview_assets_base', { id: projectId })).ok);
  const r = await app.driver.executeAsyncScript(
    `
    const [base, done] = arguments;
    const v = document.createElement('video');
    v.muted = true;
    v.src = base + 'clip.webm';
    v.addEventListener('error', () => done({ error: v.error && v.error.code }));
    v.addEventListener('playing', () => {
      v.pause();
      v.addEventListener('seeked', () => done({ src: v.src, time: v.currentTime, duration: v.duration }), { once: true });
      v.currentTime = 2.5;
    }, { once: true });
    document.body.appendChild(v);
    v.play().catch((e) => done({ error: String(e) }));`,
    base,
  );
  assert.equal(r.error, undefined, JSON.stringify(r));
  assert.match(r.src, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\/preview\/assets\/[0-9a-f]{64}\/clip\.webm$/);
  assert.ok(Math.abs(r.time - 2.5) < 0.2, JSON.stringify(r));
  assert.ok(r.duration > 3.5, JSON.stringify(r));
});

test('the asset protocol shows an image from the data folder and refuses one outside it', async () => {
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg==', 'base64');
  mkdirSync(home.dataDir, { recursive: true });
  writeFileSync(join(home.dataDir, 'thumb.png'), png);
  writeFileSync(join(home.dir, 'outside.png'), png);
  const load = (path) =>
    app.driver.executeAsyncScript(
      `
    const [path, done] = arguments;
    const img = new Image();
    img.onload = () => done('loaded');
    img.onerror = () => done('refused');
    img.src = window.__GD__.convertFileSrc(path);`,
      path,
    );
  assert.equal(await load(join(home.dataDir, 'thumb.png')), 'loaded');
  assert.equal(await load(join(home.dir, 'outside.png')), 'refused');
  assert.equal(await load(join(home.dataDir, '..', '..', 'outside.png')), 'refused');
});

test('a project file opened in the top frame by a link click reaches no command', async () => {
  const settingsPath = join(home.dataDir, 'settings.json');
  assert.ok((await invoke(app.driver, 'settings_set', { settings: { agent: 'claude', renderQuality: 'draft' } })).ok);
  const before = readFileSync(settingsPath, 'utf8');
  const page = await app.driver.getCurrentUrl();
  // An agent-written SVG whose script tries every way into the bridge.
  const loaded = JSON.parse((await invoke(app.driver, 'project_load', { id: projectId })).ok);
  writeFileSync(
    join(loaded.dir, 'evil.svg'),
    `<svg xmlns="http://www.w3.org/2000/svg"><script>
    const change = { settings: { agent: 'codex', renderQuality: 'looks' } };
    try { window.__GD__.invoke('settings_set', change); } catch (e) {}
    try {
      window.webkit.messageHandlers.gdipc.postMessage(JSON.stringify({ kind: 'call', id: 9, cmd: 'settings_set', args: change }));
    } catch (e) {}
  </script></svg>`,
  );
  // The drawing's address under the preview scheme, with the project's token.
  const token = JSON.parse((await invoke(app.driver, 'preview_assets_base', { id: projectId })).ok)
    .split('/')
    .at(-2);
  const svgUrl = `gdpreview://localhost/assets/${token}/evil.svg`;
  // The preview frame, unsandboxed, with a link to it aimed at the top frame.
  await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const frame = document.createElement('iframe');
    frame.id = 'link-frame';
    frame.style.cssText = 'position:fixed;top:100px;left:100px;width:400px;height:200px;z-index:99;background:white';
    frame.src = window.__GD__.previewUrl('runtime.html');
    frame.addEventListener('load', () => done(true), { once: true });
    document.body.appendChild(frame);`);
  await app.driver.switchTo().frame(await app.driver.findElement(By.id('link-frame')));
  try {
    await app.driver.executeScript(
      `
      const a = document.createElement('a');
      a.id = 'top-link'; a.href = arguments[0]; a.target = '_top'; a.textContent = 'Open the drawing';
      a.style.cssText = 'font-size:30px';
      document.body.appendChild(a);`,
      svgUrl,
    );
    await app.driver.findElement(By.id('top-link')).click();
  } finally {
    await app.driver.switchTo().defaultContent();
  }
  await waitFor(() => home.log().includes(`navigation-refused ${svgUrl}`), 'the refusal');
  // The page is still the application's, its bridge answers, and the settings never changed.
  assert.equal(await app.driver.getCurrentUrl(), page);
  assert.deepEqual(await invoke(app.driver, 'settings_get'), {
    ok: '{"agent":"claude","claudeModel":"","codexModel":"","renderQuality":"draft"}',
  });
  assert.equal(readFileSync(settingsPath, 'utf8'), before);
  await app.driver.executeScript(`document.getElementById('link-frame').remove();`);
});

test('a message nested too deep gets a clear error and the application lives on', async () => {
  const nested = (depth) =>
    app.driver.executeAsyncScript(
      `
    const [depth, done] = arguments;
    let deep = 1;
    for (let i = 0; i < depth; i++) deep = { a: deep };
    window.__GD__.invoke('settings_set', { settings: deep }).then(
      (v) => done({ ok: v }), (e) => done({ err: e, type: typeof e }));`,
      depth,
    );
  // Deeper than the native side reads: refused there with its own words.
  assert.deepEqual(await nested(1000), {
    err: 'invalid args for command `settings_set`: nested deeper than 128 levels',
    type: 'string',
  });
  // So deep that the page's own script cannot write it out: refused before it leaves the page.
  const deepest = await nested(100000);
  assert.equal(deepest.type, 'string', JSON.stringify(deepest));
  assert.ok((await invoke(app.driver, 'settings_get')).ok);
});

test('a top-frame document without a response is replaced by the page at once', async () => {
  const page = await app.driver.getCurrentUrl();
  await app.driver.executeScript(`location.href = 'about:blank';`);
  await waitFor(() => home.log().includes('document-replaced about:blank'), 'the replacement');
  await waitFor(async () => {
    try {
      return (
        (await app.driver.getCurrentUrl()) === page &&
        (await app.driver.executeScript('return document.readyState === "complete" && !!window.__GD__'))
      );
    } catch {
      return false;
    }
  }, 'the page again');
  assert.ok((await invoke(app.driver, 'settings_get')).ok);
});

test('a call still open when the page reloads is answered into the gone page without harm', async () => {
  // A message dialog holds its call open until it is answered.
  await app.driver.executeScript(`
    window.__GD__.invoke('plugin:dialog|message', { title: 'Held answer', message: 'Answered after a reload', buttons: 'Ok' });`);
  const dialog = await visibleWindow('Held answer');
  await app.driver.navigate().refresh();
  await waitFor(() => app.driver.executeScript('return document.readyState === "complete" && !!window.__GD__'), 'the page again');
  execFileSync('xdotool', ['windowfocus', '--sync', dialog]);
  execFileSync('xdotool', ['key', 'Return']);
  await waitFor(() => !findVisibleWindow('Held answer'), 'the dialog to close');
  // The new page's calls are answered as before, each with its own answer.
  const answers = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    Promise.all([window.__GD__.invoke('settings_get', {}), window.__GD__.invoke('plugin:app|version', {})]).then(done, (e) => done(String(e)));`);
  assert.equal(answers[1], APP_VERSION);
  assert.equal(answers[0].agent, 'claude');
});

test('a call held through more than ten quiet seconds is answered, and every call after it', async () => {
  // WebKit lets go of the JavaScript context it reads messages in after ten idle seconds and
  // makes a new one for the next message; the held call is answered after that.
  await app.driver.executeScript(`window.__held = null;
    window.__GD__.invoke('plugin:dialog|message', { title: 'Held answer', message: 'Answered after a quiet spell', buttons: 'Ok' })
      .then((v) => { window.__held = { ok: v }; }, (e) => { window.__held = { err: String(e) }; });`);
  const dialog = await visibleWindow('Held answer');
  await new Promise((r) => setTimeout(r, 11000));
  assert.ok((await invoke(app.driver, 'settings_get')).ok);
  execFileSync('xdotool', ['windowfocus', '--sync', dialog]);
  execFileSync('xdotool', ['key', 'Return']);
  assert.deepEqual(await waitFor(() => app.driver.executeScript('return window.__held'), 'the held answer'), { ok: 'Ok' });
  for (let i = 0; i < 50; i++) assert.equal(JSON.parse((await invoke(app.driver, 'settings_get')).ok).agent, 'claude');
  assert.deepEqual(await invoke(app.driver, 'no_such_command'), { err: 'Command no_such_command not found', type: 'string' });
});

test('a call holding half of an emoji is answered at once with a clear error', async () => {
  const halves = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    const half = String.fromCharCode(0xd83d);
    const calls = [
      window.__GD__.invoke('project_rename', { id: 'x' + half + 'y', title: 'A title' }),
      window.__GD__.invoke('project_rename', { id: 'x', title: 'Sun ' + half }),
      window.__GD__.invoke('plugin:app|name', { note: String.fromCharCode(0xdc00) }),
    ];
    Promise.all(calls.map((p) => p.then((v) => ({ ok: v }), (e) => ({ err: e })))).then(done);`);
  const unreadable = 'The text holds a character that cannot be read, such as half of an emoji. Remove it and try again.';
  assert.deepEqual(halves, [{ err: unreadable }, { err: unreadable }, { err: unreadable }]);
  // A whole emoji is a character like any other, and the bridge goes on answering.
  const whole = await invoke(app.driver, 'plugin:app|name', { note: '\u{1F600}' });
  assert.deepEqual(whole, { ok: '"Glimmerdeck"' });
});

test('an error text reaches the page whole, past a NUL', async () => {
  assert.deepEqual(await invoke(app.driver, 'no\u0000such'), { err: 'Command no\u0000such not found', type: 'string' });
  const control = await invoke(app.driver, 'a\u0001b"\\c');
  assert.deepEqual(control, { err: 'Command a\u0001b"\\c not found', type: 'string' });
});

test('file names that are not UTF-8 are left out of the project files, every one', async () => {
  const dir = JSON.parse((await invoke(app.driver, 'project_load', { id: projectId })).ok).dir;
  const named = (...parts) => Buffer.concat([Buffer.from(dir + '/'), ...parts.map((p) => Buffer.from(p))]);
  writeFileSync(named('a', [0xff], '.js'), 'ff');
  writeFileSync(named('a', [0xfe], '.js'), 'fe');
  writeFileSync(named('a\ufffd.js'), 'real');
  writeFileSync(named('b', [0xff], '.js'), 'only one');
  const files = JSON.parse((await invoke(app.driver, 'project_files', { id: projectId })).ok);
  assert.equal(files['a\ufffd.js'], 'real');
  assert.deepEqual(
    Object.keys(files).filter((k) => k.startsWith('a') || k.startsWith('b')),
    ['a\ufffd.js'],
  );
});
