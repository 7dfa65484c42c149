// The menu's accelerators, pressed on the real window with xdotool: each sends exactly one
// matching menu event to the page, with a null payload.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { invoke, openApp, privateHome, visibleWindow, waitFor } from './harness.mjs';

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

test('each accelerator sends one matching menu event with a null payload', async () => {
  const cases = [
    ['ctrl+n', 'menu-new-video'],
    ['ctrl+e', 'menu-render'],
    ['ctrl+shift+f', 'menu-show-in-folder'],
    ['ctrl+comma', 'menu-settings'],
  ];
  const id = await visibleWindow('Glimmerdeck');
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
