// The template gallery opened again and again in the real application: each visit shows the nine
// cards with their clips, plays one clip under the pointer, and goes back to a project that plays
// its composition. The page's web process must not keep what a visit opened: its sockets level
// off after the first visits instead of growing with every visit until the process runs out of
// descriptors.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { installStandInTools, invoke, openApp, privateHome, waitFor } from './harness.mjs';
import { webProcesses as webProcessesOf } from './inspected_app.mjs';

const here = dirname(fileURLToPath(import.meta.url));

// Visits before the count is taken as the baseline (the first ones make what stays for the
// page's life: the clips' elements, the web view's media machinery), and visits after it.
const WARM_UP = 2;
const MORE = 6;
// What may differ between two counts at rest: a connection being opened or closed by the web
// view at that moment. A visit that leaks leaves more than that behind at each visit.
const MARGIN = 3;
// Compositions that went but that the collector has not reached yet: it runs when the web view
// decides, and an idle page may keep the last ones for a while. A visit that leaks leaves one
// more behind at each visit.
const COLLECTED_LATE = 2;

let home;
let app;
let d;
let project;

const js = (expression, ...args) => d.executeScript(`return (${expression})`, ...args);

before(async () => {
  home = privateHome();
  const probe = await openApp(home);
  const id = JSON.parse((await invoke(probe.driver, 'project_create')).ok).id;
  project = JSON.parse((await invoke(probe.driver, 'project_load', { id })).ok);
  const expected = JSON.parse((await invoke(probe.driver, 'deps_status')).ok).engineExpected;
  await probe.close();
  writeFileSync(join(project.dir, 'index.html'), readFileSync(join(here, 'fixtures', 'compositions', 'good.html'), 'utf8'));
  // An engine at the expected version and an agent, so that the page opens the studio.
  installStandInTools(home, expected);
  app = await openApp(home);
  d = app.driver;
  await waitFor(() => js(`!!document.querySelector('.studio')`), 'the studio');
});

after(async () => {
  await app?.close();
  await home?.remove();
});

// The web processes below the application.
function webProcesses() {
  const found = webProcessesOf(home);
  assert.ok(found.length > 0, 'a web process below the application');
  return found.map((p) => p.pid);
}

// The open descriptors of the web processes, by kind ("socket", "eventfd", "file", …).
function descriptors() {
  const kinds = { all: 0 };
  for (const pid of webProcesses()) {
    for (const fd of readdirSync(`/proc/${pid}/fd`)) {
      let target;
      try {
        target = readlinkSync(`/proc/${pid}/fd/${fd}`);
      } catch {
        continue; // Closed while listed.
      }
      // "/path", "socket:[inode]", "pipe:[inode]", "anon_inode:[eventfd]" and the like.
      const kind = target.startsWith('/')
        ? 'file'
        : target
            .replace(/^anon_inode:/, '')
            .replace(/^\[(.*)\]$/, '$1')
            .replace(/:.*$/, '');
      kinds[kind] = (kinds[kind] ?? 0) + 1;
      kinds.all++;
    }
  }
  return kinds;
}

// The threads of the web processes, by name ("CryptoQueue", "JSC Heap Collector", …), with
// the number of all of them as `all`.
function threads() {
  const names = { all: 0 };
  for (const pid of webProcesses()) {
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      let name;
      try {
        name = readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
      } catch {
        continue; // Ended while listed.
      }
      names[name] = (names[name] ?? 0) + 1;
      names.all++;
    }
  }
  return names;
}

// The studio's preview frame plays the project's composition.
async function playing() {
  await waitFor(async () => {
    const frame = await d.findElements(By.css('.preview-frame'));
    if (frame.length !== 1) return false;
    try {
      await d.switchTo().frame(frame[0]);
    } catch {
      return false; // Replaced while looked at.
    }
    try {
      return await d.executeScript(
        `const p = document.querySelector('hyperframes-player'); return !!p && (p.getAttribute('srcdoc') || '').includes('data-composition-id="good"');`,
      );
    } finally {
      await d.switchTo().defaultContent();
    }
  }, 'the preview playing the project');
}

// One visit: the gallery with its nine cards, the first clip played under the pointer and left,
// then the project again, playing.
async function visit() {
  await (await d.findElement(By.xpath(`//button[normalize-space(.)='Templates']`))).click();
  await waitFor(
    () => js(`[...document.querySelectorAll('.template-card video')].filter((v) => v.getAttribute('src')).length === 9`),
    'nine cards with their clips',
  );
  await d
    .actions()
    .move({ origin: await d.findElement(By.css('.template-card video')) })
    .perform();
  await waitFor(
    () => js(`(() => { const v = document.querySelector('.template-card video'); return !v.paused && v.currentTime > 0; })()`),
    'the clip playing',
  );
  await d.actions().move({ x: 5, y: 5 }).perform();
  await waitFor(() => js(`document.querySelector('.template-card video').paused`), 'the clip paused');
  await (await d.findElement(By.css(`.project-item[data-project="${project.meta.id}"] .project-name`))).click();
  await waitFor(() => js(`!!document.querySelector('.studio') && !document.querySelector('.templates')`), 'the studio');
  await playing();
}

test('the web process keeps no sockets or threads of earlier gallery visits', async (t) => {
  const processes = webProcesses();
  const counts = [descriptors()];
  const threadCounts = [threads()];
  for (let i = 0; i < WARM_UP; i++) {
    await visit();
    counts.push(descriptors());
    threadCounts.push(threads());
  }
  const baseline = counts.at(-1);
  const baseThreads = threadCounts.at(-1);
  for (let i = 0; i < MORE; i++) {
    await visit();
    counts.push(descriptors());
    threadCounts.push(threads());
  }
  // Each document's window that uses the platform's crypto (the HyperFrames runtime in every
  // composition does) has a worker thread of its own, "CryptoQueue", with an event descriptor;
  // both go with the document. A composition left behind by a visit keeps them.
  const kept = (d, th) =>
    (d.socket ?? 0) <= (baseline.socket ?? 0) + MARGIN &&
    (d.eventfd ?? 0) <= (baseline.eventfd ?? 0) + COLLECTED_LATE &&
    (th.CryptoQueue ?? 0) <= (baseThreads.CryptoQueue ?? 0) + COLLECTED_LATE;
  // What the web view closes as a card or a composition goes may take a moment after the
  // project shows again.
  let settled;
  let settledThreads;
  await waitFor(
    () => {
      settled = descriptors();
      settledThreads = threads();
      return kept(settled, settledThreads);
    },
    'the sockets and threads of the earlier visits gone',
    15000,
  ).catch(() => {});
  counts.push(settled);
  threadCounts.push(settledThreads);
  // The same web process all along: one that ran out of descriptors would have ended, and the
  // window would have loaded the page again in a new one.
  assert.deepEqual(webProcesses(), processes, 'the web process did not end');
  const report = counts.map((c, i) => `${i}: ${JSON.stringify(c)} ${JSON.stringify(threadCounts[i])}`).join('\n');
  for (const line of report.split('\n')) t.diagnostic(line);
  assert.ok(
    kept(settled, settledThreads),
    `descriptors and threads after ${WARM_UP + MORE} visits against ${WARM_UP}, at start and after each visit:\n${report}`,
  );
});
