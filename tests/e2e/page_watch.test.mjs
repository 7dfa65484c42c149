// A composition that holds the window, in the real application: one that never ends its work
// (an endless loop two seconds after it starts) and one that keeps taking memory. The window
// answers again within seconds, the page comes back at that project and names it, the project's
// files and chat are left as they were, and its preview is not played again by itself (not after
// the reload, not at the next start) until the user plays it or its composition changes.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { installStandInTools, invoke, openApp, privateHome, screenshots, waitFor } from './harness.mjs';
import { launchInspected, tolerant } from './inspected_app.mjs';

const here = dirname(fileURLToPath(import.meta.url));
// A GSAP composition whose root id is `id`, running `script` beside its timeline.
const composition = (id, script = '') =>
  readFileSync(join(here, 'fixtures', 'compositions', 'good.html'), 'utf8')
    .replaceAll('"good"', `"${id}"`)
    .replaceAll("'good'", `'${id}'`)
    .replace('</body>', `<script>${script}</script>\n</body>`);
const ENDLESS = 'setTimeout(() => { for (;;) {} }, 2000);';
// About 40 MB more every tenth of a second, each byte written so that it is really used.
const GREEDY = 'const kept = []; setInterval(() => kept.push(new Uint8Array(40 << 20).fill(7)), 100);';

const count = (text, line) => text.split('\n').filter((l) => l.startsWith(line)).length;

// Creates projects titled as given, in that order (the last is the most recent).
async function createProjects(home, titles) {
  const probe = await openApp(home);
  const made = [];
  for (const title of titles) {
    const id = JSON.parse((await invoke(probe.driver, 'project_create')).ok).id;
    assert.ok((await invoke(probe.driver, 'project_rename', { id, title })).ok);
    made.push(JSON.parse((await invoke(probe.driver, 'project_load', { id })).ok));
  }
  const expected = JSON.parse((await invoke(probe.driver, 'deps_status')).ok).engineExpected;
  await probe.close();
  // An engine at the expected version and an agent, so that the page opens the studio.
  installStandInTools(home, expected);
  return made;
}

// What a user sees of the window through the session `d`.
function look(d) {
  const script = (text, ...args) => d.executeScript(text, ...args);
  return {
    activeProject: () => script(`return document.querySelector('.project-item.active')?.dataset.project ?? null`),
    toast: () => script(`return document.querySelector('.toast-text')?.textContent ?? null`),
    held: () => script(`return document.querySelector('.preview-held p')?.textContent ?? null`),
    // Whether any preview frame was sent the composition whose root id is `id`.
    async sent(id) {
      for (const frame of await d.findElements(By.css('iframe'))) {
        await d.switchTo().frame(frame);
        try {
          const has = await script(
            `const p = document.querySelector('hyperframes-player'); return !!p && (p.getAttribute('srcdoc') || '').includes(arguments[0]);`,
            `data-composition-id="${id}"`,
          );
          if (has) return true;
        } finally {
          await d.switchTo().defaultContent();
        }
      }
      return false;
    },
  };
}

// Waits for the page to end and come back: a new session on the reloaded window.
async function comeBack(home, app, d, loadsBefore) {
  await waitFor(() => count(home.log(), 'page-loaded') > loadsBefore, 'the page loaded again');
  return app.session(d);
}

describe('a composition that never ends its work', () => {
  let home;
  let app;
  let calm;
  let endless;
  let original;

  before(async () => {
    home = privateHome();
    [calm, endless] = await createProjects(home, ['Calm', 'Endless loop']);
    writeFileSync(join(calm.dir, 'index.html'), composition('calm'));
    original = composition('endless', ENDLESS);
    writeFileSync(join(endless.dir, 'index.html'), original);
  });

  after(async () => {
    await app?.close();
    await home?.remove();
  });

  test('the window answers again, names the project, and the next start does not play it', async () => {
    app = await launchInspected(home);
    let d = await app.session();
    // The start opens the most recent project, which plays and then stops answering.
    const loadsBefore = count(home.log(), 'page-loaded');
    await waitFor(() => home.log().includes('web-process-terminated'), 'the page ended');
    assert.equal(count(home.log(), 'page-unresponsive'), 1, home.log());
    assert.equal(count(home.log(), 'web-process-terminated unresponsive'), 1, home.log());
    d = await comeBack(home, app, d, loadsBefore);
    let w = look(d);
    await waitFor(
      tolerant(async () => (await w.activeProject()) === endless.meta.id),
      'the project open again',
    );
    assert.equal(await waitFor(tolerant(w.toast), 'the notice'), 'The page stopped answering and was reloaded.');
    assert.equal(
      await waitFor(tolerant(w.held), 'the held preview'),
      'The preview of “Endless loop” stopped answering, so it is paused: ask the agent to fix it, then play it again.',
    );
    assert.equal(await w.sent('endless'), false);
    await screenshots(d, 'preview-held');
    // The chat can be used, the bridge answers, and the project's files are as they were.
    const composer = await d.findElement(By.css('.composer textarea'));
    await composer.sendKeys('Fix the endless loop');
    assert.equal(await composer.getAttribute('value'), 'Fix the endless loop');
    assert.ok((await invoke(d, 'settings_get')).ok);
    assert.equal(readFileSync(join(endless.dir, 'index.html'), 'utf8'), original);

    // The next start opens the same project and does not play it either.
    await app.close();
    app = await launchInspected(home);
    d = await app.session();
    w = look(d);
    await waitFor(
      tolerant(async () => (await w.activeProject()) === endless.meta.id),
      'the project open at the next start',
    );
    assert.match(await waitFor(tolerant(w.held), 'the held preview at the next start'), /Endless loop/);
    assert.equal(await w.sent('endless'), false);

    // Played by hand, it stops answering again and is held again.
    const loadsAgain = count(home.log(), 'page-loaded');
    const unresponsiveBefore = count(home.log(), 'page-unresponsive');
    await (await d.findElement(By.css('.preview-held button'))).click();
    await waitFor(() => count(home.log(), 'page-unresponsive') > unresponsiveBefore, 'the page watch ending the page again');
    d = await comeBack(home, app, d, loadsAgain);
    w = look(d);
    assert.match(await waitFor(tolerant(w.held), 'the held preview again'), /Endless loop/);

    // The agent fixes the composition: opened again, it plays by itself.
    writeFileSync(join(endless.dir, 'index.html'), composition('endless-fixed'));
    await (await d.findElement(By.css(`.project-item[data-project="${calm.meta.id}"] .project-name`))).click();
    await waitFor(
      tolerant(() => w.sent('calm')),
      'the calm project playing',
    );
    await (await d.findElement(By.css(`.project-item[data-project="${endless.meta.id}"] .project-name`))).click();
    await waitFor(
      tolerant(() => w.sent('endless-fixed')),
      'the fixed composition playing',
    );
    assert.equal(await w.held(), null);
  });
});

describe('a composition that keeps taking memory', () => {
  let home;
  let app;
  let greedy;

  before(async () => {
    home = privateHome();
    [greedy] = await createProjects(home, ['Greedy']);
    writeFileSync(join(greedy.dir, 'index.html'), composition('greedy', GREEDY));
  });

  after(async () => {
    await app?.close();
    await home?.remove();
  });

  test('the page ends at its memory limit, says so, and holds the project', async () => {
    app = await launchInspected(home, { GLIMMERDECK_TEST_WEB_MEMORY_MB: '900' });
    let d = await app.session();
    const loadsBefore = count(home.log(), 'page-loaded');
    await waitFor(() => home.log().includes('web-process-terminated'), 'the page ended');
    assert.equal(count(home.log(), 'web-process-terminated memory'), 1, home.log());
    d = await comeBack(home, app, d, loadsBefore);
    const w = look(d);
    assert.equal(await waitFor(tolerant(w.toast), 'the notice'), 'The page ran out of memory and was reloaded.');
    assert.equal(
      await waitFor(tolerant(w.held), 'the held preview'),
      'The preview of “Greedy” used too much memory, so it is paused: ask the agent to fix it, then play it again.',
    );
    assert.equal(await w.sent('greedy'), false);
    // Held, the page stays: no further ending.
    assert.ok((await invoke(d, 'settings_get')).ok);
    assert.equal(count(home.log(), 'web-process-terminated'), 1);
  });
});
