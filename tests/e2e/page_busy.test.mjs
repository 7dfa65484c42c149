// Compositions that keep the page's thread busy, in the real application. One that works nearly
// all of the time, answering only in short gaps between stretches of seconds, holds the window as
// surely as an endless loop: the page is ended as not answering, comes back, and the project's
// preview is held. Heavy work that ends, or that leaves the page answering between frames, is
// left to run: a few seconds of work as the composition loads, 20,000 canvas particles drawn
// every frame, a timeline of 5,000 tweens.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { createProjects, invoke, openApp, privateHome, scaled, waitFor } from './harness.mjs';
import { launchInspected, tolerant, webProcesses } from './inspected_app.mjs';

const here = dirname(fileURLToPath(import.meta.url));
// A GSAP composition whose root id is `id`, running `script` beside its timeline.
const composition = (id, script = '', body = '') =>
  readFileSync(join(here, 'fixtures', 'compositions', 'good.html'), 'utf8')
    .replaceAll('"good"', `"${id}"`)
    .replaceAll("'good'", `'${id}'`)
    .replace('<div class="box"></div>', `<div class="box"></div>${body}`)
    .replace('</body>', `<script>${script}</script>\n</body>`);

// Works 3.5 seconds at a time, with a gap of 50 milliseconds between stretches.
const BUSY = 'setInterval(() => { const t = performance.now(); while (performance.now() - t < 3500) {} }, 50);';

// Heavy work the page must be left to do.
const HEAVY = [
  {
    id: 'loading',
    title: 'Heavy load',
    // Two and a half seconds of work while the document loads, then a plain timeline.
    script: 'const t0 = performance.now(); while (performance.now() - t0 < 2500) {} window.worked = true;',
    // Work that ends: the watch decides at its first look after the work, within a second.
    ends: true,
  },
  {
    id: 'particles',
    title: 'Particles',
    body: '<canvas id="sky" width="1280" height="720" style="position:absolute;left:0;top:0"></canvas>',
    script: `
      const sky = document.getElementById('sky').getContext('2d');
      const n = 20000;
      const x = new Float32Array(n), y = new Float32Array(n), vx = new Float32Array(n), vy = new Float32Array(n);
      for (let i = 0; i < n; i++) { x[i] = Math.random() * 1280; y[i] = Math.random() * 720; vx[i] = Math.random() * 4 - 2; vy[i] = Math.random() * 4 - 2; }
      const frame = () => {
        sky.clearRect(0, 0, 1280, 720);
        for (let i = 0; i < n; i++) {
          x[i] = (x[i] + vx[i] + 1280) % 1280; y[i] = (y[i] + vy[i] + 720) % 720;
          sky.fillStyle = 'hsl(' + (i % 360) + ', 80%, 60%)';
          sky.beginPath(); sky.arc(x[i], y[i], 2, 0, 6.2832); sky.fill();
        }
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);`,
  },
  {
    id: 'tweens',
    title: 'Many tweens',
    body: '<div id="dots"></div>',
    // 1,000 dots with five tweens each, on the composition's own timeline, played over and over.
    script: `
      const dots = document.getElementById('dots');
      for (let i = 0; i < 1000; i++) {
        const dot = document.createElement('div');
        dot.className = 'dot';
        dot.style.cssText = 'position:absolute;width:6px;height:6px;background:#4cc9f0;left:' + (i % 50) * 25 + 'px;top:' + Math.floor(i / 50) * 34 + 'px';
        dots.appendChild(dot);
      }
      const many = gsap.timeline({ repeat: -1 });
      document.querySelectorAll('.dot').forEach((dot, i) => {
        for (let k = 0; k < 5; k++) many.to(dot, { x: (k % 2 ? -1 : 1) * 20, y: k * 4, rotation: k * 30, duration: 0.4 }, k * 0.4 + (i % 10) * 0.01);
      });`,
  },
];

const count = (text, line) => text.split('\n').filter((l) => l.startsWith(line)).length;

// Whether the preview frame shown was sent the composition whose root id is `id`.
async function sent(d, id) {
  for (const frame of await d.findElements(By.css('.preview-frame'))) {
    await d.switchTo().frame(frame);
    try {
      const has = await d.executeScript(
        `const p = document.querySelector('hyperframes-player'); return !!p && (p.getAttribute('srcdoc') || '').includes(arguments[0]);`,
        `data-composition-id="${id}"`,
      );
      if (has) return true;
    } finally {
      await d.switchTo().defaultContent();
    }
  }
  return false;
}

// Whether the composition playing in the preview has set window.worked.
async function worked(d) {
  const frame = await d.findElement(By.css('.preview-frame'));
  await d.switchTo().frame(frame);
  try {
    return await d.executeScript(`
      const player = document.querySelector('hyperframes-player');
      const inner = player && player.shadowRoot && player.shadowRoot.querySelector('iframe');
      try { return inner?.contentWindow?.worked === true; } catch { return false; }`);
  } finally {
    await d.switchTo().defaultContent();
  }
}

// Processor seconds of the main threads of the application's web processes.
function mainThreadSeconds(home) {
  let ticks = 0;
  for (const { pid } of webProcesses(home)) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(f[11]) + Number(f[12]);
    } catch {
      // Gone since the listing.
    }
  }
  return ticks / 100;
}

describe('a composition that keeps the page busy nearly all of the time', () => {
  let home;
  let app;
  let busy;

  before(async () => {
    home = privateHome();
    let calm;
    [calm, busy] = await createProjects(home, ['Calm', 'Busy most of the time']);
    writeFileSync(join(calm.dir, 'index.html'), composition('calm'));
    writeFileSync(join(busy.dir, 'index.html'), composition('busy', BUSY));
  });

  after(async () => {
    await app?.close();
    await home?.remove();
  });

  test('is ended as not answering, and the page comes back with its preview held', async (t) => {
    // The start opens the most recent project, whose composition starts working at once.
    app = await launchInspected(home);
    let d = await app.session();
    const loadsBefore = count(home.log(), 'page-loaded');
    await waitFor(() => home.log().includes('web-process-terminated'), 'the page ended');
    assert.equal(count(home.log(), 'web-process-terminated unresponsive'), 1, home.log());
    for (const line of home
      .log()
      .split('\n')
      .filter((l) => l.startsWith('page-busy-stretch')))
      t.diagnostic(line);
    await waitFor(() => count(home.log(), 'page-loaded') > loadsBefore, 'the page loaded again');
    d = await app.session(d);
    await waitFor(
      tolerant(() =>
        d.executeScript(`return document.querySelector('.project-item.active')?.dataset.project === arguments[0]`, busy.meta.id),
      ),
      'the project open again',
    );
    const held = await waitFor(
      tolerant(() => d.executeScript(`return document.querySelector('.preview-held p')?.textContent ?? null`)),
      'the held preview',
    );
    assert.match(held, /Busy most of the time/);
    assert.equal(await sent(d, 'busy'), false);
    // The window answers, and nothing ends the page again.
    assert.ok((await invoke(d, 'settings_get')).ok);
    assert.equal(count(home.log(), 'web-process-terminated'), 1, home.log());
  });
});

describe('heavy work that ends or leaves the page answering', () => {
  let home;
  let app;
  let d;
  const projects = new Map();

  before(async () => {
    home = privateHome();
    const made = await createProjects(home, ['Calm', ...HEAVY.map((h) => h.title)]);
    writeFileSync(join(made[0].dir, 'index.html'), composition('calm'));
    HEAVY.forEach((h, i) => {
      writeFileSync(join(made[i + 1].dir, 'index.html'), composition(h.id, h.script, h.body ?? ''));
      projects.set(h.id, made[i + 1]);
    });
    app = await openApp(home);
    d = app.driver;
    await waitFor(() => d.executeScript(`return !!document.querySelector('.studio')`), 'the studio');
  });

  after(async () => {
    await app?.close();
    await home?.remove();
  });

  for (const heavy of HEAVY) {
    test(`${heavy.title} is left to run`, async (t) => {
      const project = projects.get(heavy.id);
      const processes = webProcesses(home).map((p) => p.pid);
      const before = mainThreadSeconds(home);
      await (await d.findElement(By.css(`.project-item[data-project="${project.meta.id}"] .project-name`))).click();
      await waitFor(
        tolerant(() => sent(d, heavy.id)),
        `${heavy.title} playing`,
      );
      if (heavy.ends) {
        await waitFor(
          tolerant(() => worked(d)),
          'the work done',
        );
        // Time for the watch to look at the thread resting after it, several times over.
        await new Promise((resolve) => setTimeout(resolve, scaled(3000)));
      } else {
        // Twice the processor time over which the page would be ended, spent in this work.
        await waitFor(() => mainThreadSeconds(home) - before >= 10, 'ten seconds of work', 300000);
      }
      for (const line of home
        .log()
        .split('\n')
        .filter((l) => l.startsWith('page-busy-stretch')))
        t.diagnostic(line);
      t.diagnostic(`main thread: ${(mainThreadSeconds(home) - before).toFixed(1)} s of processor time`);
      assert.equal(count(home.log(), 'web-process-terminated'), 0, home.log());
      assert.equal(count(home.log(), 'page-unresponsive'), 0, home.log());
      assert.deepEqual(
        webProcesses(home).map((p) => p.pid),
        processes,
        'the same web process',
      );
      // The window answers; the composition is still the one shown.
      assert.ok((await invoke(d, 'settings_get')).ok);
      assert.equal(await sent(d, heavy.id), true);
    });
  }
});
