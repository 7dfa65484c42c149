// The Sound effects section with the largest list the vendor may send (127,000 clips, about
// 15.6 MB, from the stand-in vendor service), in the real window. Measured in the same window
// and the same run, the two sides taking turns (which goes first alternates), each pair of
// neighbouring samples giving one ratio:
//   shown   from pressing "Sound effects" in the settings dialog until the section has drawn its
//           list (the next frame after the first row is in the document);
//   asked   the same sfx_status call through the bridge, answered and read, with nothing drawn:
//           the part of "shown" the page cannot make quicker;
// and, on the shown list, a search typed into the field until the next frame shows its rows
// (searched) against the same filter run on the clips without drawing (filtered).
// Prints each side's median with its quartiles and the quartiles of the paired ratios;
// GD_SAMPLES sets the number of rounds (10).
//   GD_APP=build/src/shell/gtk/glimmerdeck \
//   xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- node bench/shell/sound_list_bench.mjs [clips]
// The application must come from a build with GD_TEST_HOOKS=ON.
import { copyFileSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { largeList, startVendor } from '../../tests/e2e/fixtures/vendor.mjs';
import { openApp, privateHome, waitFor } from '../../tests/e2e/harness.mjs';
import { pairRow } from './spread.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const fixtures = join(here, '..', '..', 'tests', 'e2e', 'fixtures');
const APP = process.env.GD_APP;
const CLIPS = Number(process.argv[2] || 127_000);
const SAMPLES = Number(process.env.GD_SAMPLES || 10);
if (!APP) throw new Error('set GD_APP');

const listed = largeList(CLIPS);
const vendor = await startVendor({ listed });
const home = privateHome();
home.env.GLIMMERDECK_API_URL = vendor.url + '/';
home.env.GLIMMERDECK_TEST_BUILT_IN_ADDRESS = vendor.url;
// The agent and the engine in place, so that the studio opens at once.
const bin = join(home.env.HOME, '.local', 'bin');
mkdirSync(bin, { recursive: true });
symlinkSync(join(fixtures, 'agents', 'fake-agent.mjs'), join(bin, 'claude'));
const version = /ENGINE_VERSION = "([^"]+)"/.exec(readFileSync(join(here, '..', '..', 'src', 'engine', 'engine.h'), 'utf8'))[1];
const engine = join(home.dataDir, 'engine', 'node_modules', 'hyperframes');
mkdirSync(join(engine, 'bin'), { recursive: true });
copyFileSync(join(fixtures, 'engine', 'hyperframes.mjs'), join(engine, 'bin', 'hyperframes.mjs'));
writeFileSync(join(engine, 'package.json'), JSON.stringify({ name: 'hyperframes', version }));

const app = await openApp(home);
const d = app.driver;
await waitFor(() => d.executeScript('return !!document.querySelector(".studio")'), 'the studio');

// The settings dialog open at General.
async function openSettings() {
  await d.executeScript(`document.querySelector('.settings-close')?.click()`);
  await waitFor(() => d.executeScript('return !document.querySelector(".dialog.settings")'), 'the dialog closed');
  await d.executeScript(`[...document.querySelectorAll('aside button')].find((b) => b.textContent.trim() === 'Settings').click()`);
  await waitFor(() => d.executeScript('return !!document.querySelector(".settings-nav")'), 'the dialog');
}

// Through the screen: the section pressed, until its list is drawn.
async function shown() {
  await openSettings();
  return d.executeAsyncScript(`
    const done = arguments[0];
    const content = document.querySelector('.settings-content');
    const t0 = performance.now();
    const observer = new MutationObserver(() => {
      if (!content.querySelector('.sfx-row')) return;
      observer.disconnect();
      requestAnimationFrame(() => done(performance.now() - t0));
    });
    observer.observe(content, { childList: true, subtree: true });
    document.querySelector('.settings-nav [data-section="sounds"]').click();`);
}

// The same command through the bridge, answered and read.
async function asked() {
  await openSettings();
  return d.executeAsyncScript(`
    const done = arguments[0];
    const t0 = performance.now();
    window.__GD__.invoke('sfx_status', {}).then((s) => done(s.clips.length > 0 ? performance.now() - t0 : -1));`);
}

// On the shown list: a search typed in, until the next frame; and the same filter alone.
const QUERY = 'glass risers 1';
async function searched() {
  return d.executeAsyncScript(
    `
    const [query, done] = arguments;
    const input = document.querySelector('.sfx-search input');
    const t0 = performance.now();
    input.value = query;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    requestAnimationFrame(() => {
      const ms = performance.now() - t0;
      input.value = '';
      input.dispatchEvent(new Event('input', { bubbles: true }));
      requestAnimationFrame(() => done(ms));
    });`,
    QUERY,
  );
}
async function filtered() {
  return d.executeAsyncScript(
    `
    const [query, done] = arguments;
    window.__GD__.invoke('sfx_status', {}).then((s) => {
      const t0 = performance.now();
      const q = query.trim().toLowerCase();
      const names = s.clips.map((c) => c.name.toLowerCase());
      const shown = s.clips.filter((c, i) => names[i].includes(q));
      done(shown.length >= 0 ? performance.now() - t0 : -1);
    });`,
    QUERY,
  );
}

try {
  const sides = { shown: [], asked: [], searched: [], filtered: [] };
  for (let i = 0; i < SAMPLES; i++) {
    const round = [async () => sides.asked.push(await asked()), async () => sides.shown.push(await shown())];
    if (i % 2) round.reverse();
    for (const step of round) await step();
    const typed = [async () => sides.searched.push(await searched()), async () => sides.filtered.push(await filtered())];
    if (i % 2) typed.reverse();
    // The search needs the section on screen (the last step may have been the bare call).
    await d.executeScript(
      `if (!document.querySelector('.sfx-row')) document.querySelector('.settings-nav [data-section="sounds"]').click()`,
    );
    await waitFor(() => d.executeScript('return !!document.querySelector(".sfx-row")'), 'the list');
    for (const step of typed) await step();
  }
  const bytes = Buffer.byteLength(JSON.stringify({ version: 1, files: listed }));
  console.log(`Sound effects with ${CLIPS} clips (a ${(bytes / 1e6).toFixed(1)} MB list), ${SAMPLES} rounds; median (quartiles)`);
  console.log(pairRow('section shown (ms)', sides.shown, sides.asked, ['shown', 'asked'], 0));
  console.log(pairRow('search typed (ms)', sides.searched, sides.filtered, ['searched', 'filtered'], 1));
} finally {
  await app.close();
  await vendor.close();
  await home.remove();
}
