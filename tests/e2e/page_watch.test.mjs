// A composition that holds the window, in the real application: one that never ends its work
// (an endless loop two seconds after it starts) and one that keeps taking memory. The window
// answers again within seconds, the page comes back at that project and names it, the project's
// files and chat are left as they were, and its preview is not played again by itself (not after
// the reload, not at the next start) until the user plays it or its composition changes; played
// by hand again and again it is held again each time, and the window never gives up its page.
// An ending while no composition runs is the page's own: it holds nothing and opens nothing.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { createProjects, invoke, privateHome, scaled, screenshots, waitFor } from './harness.mjs';
import { killWebProcesses, launchInspected, tolerant } from './inspected_app.mjs';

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

// How long a held page is watched for a further ending: what a composition sent by mistake would
// take to end it again, with room to spare. The page's start and the composition's load (a few
// seconds), the endless loop's own delay (2 s), then the watch: a second without an answer and
// 3 s of the web process's main-thread processor time, which a busy machine stretches; the
// greedy one passes its limit within seconds of playing. Scaled as every time limit.
const FURTHER_ENDING_MS = 30_000;

// Fails as soon as the application logs a web process ending beyond the `endings` it has logged;
// passes once FURTHER_ENDING_MS (scaled) have gone by without one.
async function noFurtherEnding(home, endings) {
  const end = Date.now() + scaled(FURTHER_ENDING_MS);
  while (Date.now() < end) {
    assert.equal(count(home.log(), 'web-process-terminated'), endings, home.log());
    await new Promise((r) => setTimeout(r, 250));
  }
  assert.equal(count(home.log(), 'web-process-terminated'), endings, home.log());
}

// The address the page was loaded again at, after the `n`th restart (from 1).
function restartedAt(home, n) {
  const restarts = home
    .log()
    .split('\n')
    .filter((l) => l.startsWith('page-restarted '));
  return restarts[n - 1]?.slice('page-restarted '.length);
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
    // Held, the page stays: no further ending, for as long as one would take to come.
    await noFurtherEnding(home, 1);
    assert.equal(await w.sent('greedy'), false);
    assert.ok((await invoke(d, 'settings_get')).ok);
  });
});

describe('a looping composition played by hand again and again', () => {
  let home;
  let app;
  let loop;

  before(async () => {
    home = privateHome();
    [loop] = await createProjects(home, ['Loop']);
    writeFileSync(join(loop.dir, 'index.html'), composition('loop', ENDLESS));
  });

  after(async () => {
    await app?.close();
    await home?.remove();
  });

  test('is held again after each ending, the page is never given up, and the next start opens it held', async () => {
    app = await launchInspected(home);
    let d = await app.session();
    // The start plays it, and it ends the page: the page comes back with it held.
    let loads = count(home.log(), 'page-loaded');
    await waitFor(() => count(home.log(), 'page-unresponsive') === 1, 'the page watch ending the page');
    d = await comeBack(home, app, d, loads);
    let w = look(d);
    assert.match(await waitFor(tolerant(w.held), 'the held preview'), /Loop/);
    assert.equal(restartedAt(home, 1), `gdapp://localhost/index.html?restarted=unresponsive&preview=${loop.meta.id}`);

    // Played by hand as soon as it shows held, three times: each ending is laid to it, the page
    // comes back each time with it held, and the window never gives up its page.
    for (let press = 1; press <= 3; press++) {
      loads = count(home.log(), 'page-loaded');
      await (await d.findElement(By.css('.preview-held button'))).click();
      await waitFor(() => count(home.log(), 'page-unresponsive') === press + 1, `the ending after press ${press}`);
      d = await comeBack(home, app, d, loads);
      w = look(d);
      await waitFor(
        tolerant(async () => (await w.activeProject()) === loop.meta.id),
        `the project open after press ${press}`,
      );
      assert.match(await waitFor(tolerant(w.held), `the held preview after press ${press}`), /Loop/);
      assert.equal(restartedAt(home, press + 1), `gdapp://localhost/index.html?restarted=unresponsive&preview=${loop.meta.id}`);
      assert.ok(!home.log().includes('page-given-up'), home.log());
    }
    assert.equal(await w.sent('loop'), false);

    // Quit and started again: held at the start, and it stays so.
    await app.close();
    app = await launchInspected(home);
    d = await app.session();
    w = look(d);
    await waitFor(
      tolerant(async () => (await w.activeProject()) === loop.meta.id),
      'the project open at the next start',
    );
    assert.match(await waitFor(tolerant(w.held), 'the held preview at the next start'), /Loop/);
    await noFurtherEnding(home, 4);
    assert.equal(await w.sent('loop'), false);
    assert.ok(!home.log().includes('page-given-up'), home.log());
  });
});

describe('an ending while no composition runs', () => {
  let home;
  let app;
  let calm;
  let other;

  before(async () => {
    home = privateHome();
    [other, calm] = await createProjects(home, ['Other', 'Calm']);
    writeFileSync(join(calm.dir, 'index.html'), composition('calm'));
    writeFileSync(join(other.dir, 'index.html'), composition('other'));
  });

  after(async () => {
    await app?.close();
    await home?.remove();
  });

  test('holds nothing and opens no project', async () => {
    app = await launchInspected(home);
    let d = await app.session();
    let w = look(d);
    // The start plays the most recent project; the template gallery then takes the stage's
    // place, and the shell hears that no composition runs once its frame has let go.
    await waitFor(
      tolerant(() => w.sent('calm')),
      'the calm project playing',
    );
    await waitFor(() => home.log().includes(`preview-live ${calm.meta.id}`), 'the shell told of the composition');
    await (await d.findElement(By.css('.sidebar > .icon-text'))).click();
    await waitFor(
      tolerant(() => d.executeScript(`return !!document.querySelector('.templates')`)),
      'the template gallery',
    );
    await waitFor(
      () =>
        home
          .log()
          .trimEnd()
          .split('\n')
          .filter((l) => l.startsWith('preview-live '))
          .at(-1) === 'preview-live none',
      'no composition running',
    );

    const loads = count(home.log(), 'page-loaded');
    killWebProcesses(home);
    d = await comeBack(home, app, d, loads);
    w = look(d);
    assert.equal(restartedAt(home, 1), 'gdapp://localhost/index.html?restarted=crashed');
    assert.equal(await waitFor(tolerant(w.toast), 'the notice'), 'The page stopped unexpectedly and was reloaded.');
    // No project opened by itself, and nothing held: the projects play when opened.
    assert.equal(await d.executeScript(`return document.querySelector('.titlebar .title')?.textContent`), 'Glimmerdeck');
    assert.equal(await w.activeProject(), null);
    assert.equal(await d.executeScript(`return localStorage.getItem('glimmerdeck-held-previews')`), null);
    for (const [project, id] of [
      [calm, 'calm'],
      [other, 'other'],
    ]) {
      await (await d.findElement(By.css(`.project-item[data-project="${project.meta.id}"] .project-name`))).click();
      await waitFor(
        tolerant(() => w.sent(id)),
        `${id} playing`,
      );
      assert.equal(await w.held(), null);
    }
  });
});
