// The menu's accelerators, pressed on the real window with xdotool: each sends exactly one
// matching menu event to the page, with a null payload.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { invoke, openApp, privateHome, waitFor } from './harness.mjs';

let home;
let app;

before(async () => {
  home = privateHome();
  app = await openApp(home);
  await app.driver.executeScript(`
    window.__menuEvents = [];
    for (const name of ['menu-new-video', 'menu-render', 'menu-show-in-folder', 'menu-settings'])
      window.__GD__.listen(name, (e) => window.__menuEvents.push({ name: e.event, payload: e.payload }));`);
});

after(async () => {
  await app?.close();
  await home?.remove();
});

function windowId() {
  const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Glimmerdeck$'], { encoding: 'utf8' })
    .trim()
    .split('\n')
    .filter(Boolean);
  assert.ok(ids.length >= 1, 'the window is visible');
  return ids[ids.length - 1];
}

test('each accelerator sends one matching menu event with a null payload', async () => {
  const cases = [
    ['ctrl+n', 'menu-new-video'],
    ['ctrl+e', 'menu-render'],
    ['ctrl+shift+f', 'menu-show-in-folder'],
    ['ctrl+comma', 'menu-settings'],
  ];
  const id = await waitFor(() => {
    try {
      return windowId();
    } catch {
      return null;
    }
  }, 'the window');
  execFileSync('xdotool', ['windowfocus', '--sync', id]);
  const expected = [];
  for (const [keys, name] of cases) {
    execFileSync('xdotool', ['key', '--clearmodifiers', keys]);
    expected.push({ name, payload: null });
    await waitFor(async () => (await app.driver.executeScript('return window.__menuEvents.length')) >= expected.length, name);
  }
  // A bridge round trip drains anything still on its way to the page.
  assert.ok((await invoke(app.driver, 'settings_get')).ok);
  assert.deepEqual(await app.driver.executeScript('return window.__menuEvents'), expected);
});
