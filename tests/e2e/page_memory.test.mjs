// The page's memory rule on a small computer, in the real application: with the web process's
// limit set to what a computer with 2 GB gets, a user switches between the nine template
// projects, visiting the template gallery every ten switches. Ordinary use must never end the
// page: the web process stays, and neither the watch nor WebKit ends it for its memory.
import assert from 'node:assert/strict';
import { cpSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { installStandInTools, invoke, openApp, privateHome, waitFor } from './harness.mjs';
import { webProcesses } from './inspected_app.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const templatesDir = join(here, '..', '..', 'templates');
const TEMPLATES = [
  'demodex',
  'outspend',
  'hundred-users',
  'app-stores',
  'three-paths',
  'space-pullback',
  'jury-trial',
  'world-idea',
  'every-rep',
];
// Half of 2 GB, which is also the least the application gives the page.
const SMALL_COMPUTER_MB = '1024';
const SWITCHES = 60;
const GALLERY_EVERY = 10;

let home;
let app;
let d;
const projects = [];

const js = (expression, ...args) => d.executeScript(`return (${expression})`, ...args);
const titleOf = (id) => /<title>([^<]*)<\/title>/.exec(readFileSync(join(templatesDir, id, 'index.html'), 'utf8'))[1];

before(async () => {
  home = privateHome();
  const probe = await openApp(home);
  for (const template of TEMPLATES) {
    const id = JSON.parse((await invoke(probe.driver, 'project_create')).ok).id;
    assert.ok((await invoke(probe.driver, 'project_rename', { id, title: template })).ok);
    const project = JSON.parse((await invoke(probe.driver, 'project_load', { id })).ok);
    cpSync(join(templatesDir, template), project.dir, { recursive: true });
    projects.push({ id, template, title: titleOf(template) });
  }
  const expected = JSON.parse((await invoke(probe.driver, 'deps_status')).ok).engineExpected;
  await probe.close();
  installStandInTools(home, expected);
  home.env.GLIMMERDECK_TEST_WEB_MEMORY_MB = SMALL_COMPUTER_MB;
  app = await openApp(home);
  d = app.driver;
  await waitFor(() => js(`!!document.querySelector('.studio')`), 'the studio');
});

after(async () => {
  await app?.close();
  await home?.remove();
});

// The memory of the web processes in megabytes: resident in all, and their own (anonymous memory,
// resident or swapped out, and shared memory; no mapped files).
function memory() {
  const sum = { resident: 0, owned: 0 };
  for (const { pid } of webProcesses(home)) {
    let status;
    try {
      status = readFileSync(`/proc/${pid}/status`, 'utf8');
    } catch {
      continue;
    }
    const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(status)?.[1] ?? 0);
    sum.resident += kb('VmRSS') / 1024;
    sum.owned += (kb('RssAnon') + kb('RssShmem') + kb('VmSwap')) / 1024;
  }
  return `resident ${sum.resident.toFixed(0)} MB, own ${sum.owned.toFixed(0)} MB`;
}

// The preview shows the composition whose document title is `title`. A frame replaced while it
// is looked at is looked up again.
async function playing(title) {
  await waitFor(async () => {
    try {
      const frame = await d.findElements(By.css('.preview-frame'));
      if (frame.length !== 1) return false;
      await d.switchTo().frame(frame[0]);
      return await d.executeScript(
        `const p = document.querySelector('hyperframes-player'); return !!p && (p.getAttribute('srcdoc') || '').includes(arguments[0]);`,
        `<title>${title}</title>`,
      );
    } catch {
      return false;
    } finally {
      await d.switchTo().defaultContent();
    }
  }, `the preview playing “${title}”`);
}

async function galleryVisit() {
  await (await d.findElement(By.xpath(`//button[normalize-space(.)='Templates']`))).click();
  await waitFor(
    () => js(`[...document.querySelectorAll('.template-card video')].filter((v) => v.getAttribute('src')).length === 9`),
    'nine cards with their clips',
  );
}

test('switching between the nine templates with gallery visits never ends the page', async (t) => {
  const processes = webProcesses(home).map((p) => p.pid);
  const every10 = [`start: ${memory()}`];
  t.diagnostic(every10[0]);
  for (let i = 1; i <= SWITCHES; i++) {
    const project = projects[i % projects.length];
    await (await d.findElement(By.css(`.project-item[data-project="${project.id}"] .project-name`))).click();
    await playing(project.title);
    const now = memory();
    t.diagnostic(`switch ${i} (${project.template}): ${now}`);
    if (i % GALLERY_EVERY === 0) {
      every10.push(`switch ${i}: ${now}`);
      await galleryVisit();
    }
    assert.equal(home.log().includes('web-process-terminated'), false, `switch ${i}:\n${home.log()}`);
  }
  t.diagnostic('every ten switches:');
  for (const line of every10) t.diagnostic(line);
  assert.equal(home.log().includes('page-memory'), false, home.log());
  assert.deepEqual(
    webProcesses(home).map((p) => p.pid),
    processes,
    'the same web process',
  );
});
