// The settings dialog in the real application: its three ways in (the sidebar, the menu's
// accelerator, an "account-changed" event), Escape with What's new over it, Cancel and Save
// (and a Save that fails), the account against the stand-in vendor service (a key, the
// narration balance, disconnecting), the sound effects (the pack's download with Stop and
// Continue, playing a clip, adding and removing the user's own sounds), the update check, and
// What's new after an update. Screenshots of every section in both themes go to GD_ARTIFACTS.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, beforeEach, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { largeList, startVendor, wav } from './fixtures/vendor.mjs';
import {
  APP,
  APP_VERSION,
  calls,
  installFakeBrowser,
  invoke,
  openApp,
  privateHome,
  screenshots as shoot,
  spyOnCalls,
  visibleWindow,
  waitFor,
} from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));

const key = 'gd_' + 'K'.repeat(39) + 'k9-_';
const linkKey = 'gd_' + 'L'.repeat(39) + 'l8-_';
const engineVersion = /ENGINE_VERSION = "([^"]+)"/.exec(readFileSync(join(here, '..', '..', 'src', 'engine', 'engine.h'), 'utf8'))[1];

// The pack the stand-in service offers: real WAV clips of several categories.
const PACK = [
  { id: 'whoosh-soft', name: 'Soft whoosh', category: 'Whooshes', seconds: 0.8, hz: 660 },
  { id: 'impact-deep', name: 'Deep impact', category: 'Impacts', seconds: 1.2, hz: 110 },
  { id: 'riser-long', name: 'Long riser', category: 'Risers', seconds: 6, hz: 330 },
  { id: 'shutter', name: 'Camera shutter', category: 'Camera', seconds: 0.4, hz: 1200 },
  { id: 'typing-fast', name: 'Fast typing', category: 'Typing', seconds: 2.54, hz: 900 },
];

// A ChatGPT stand-in that lists its models for `debug models` and its version for --version.
const CODEX = `#!/usr/bin/env node
const a = process.argv.slice(2);
if (a[0] === '--version') { console.log('codex-cli 0.171.0'); process.exit(0); }
if (a[0] === 'debug' && a[1] === 'models') {
  console.log(JSON.stringify({ models: [
    { slug: 'gpt-5.1-codex', display_name: 'GPT-5.1 Codex', visibility: 'list', priority: 2 },
    { slug: 'gpt-5.1-codex-mini', display_name: 'GPT-5.1 Codex Mini', visibility: 'list', priority: 3 },
    { slug: 'hidden-one', display_name: 'Hidden', visibility: 'hide', priority: 1 },
  ] }));
  process.exit(0);
}
process.exit(1);
`;

const homes = [];
after(async () => {
  for (const h of homes) await h.remove();
});

// A private home where the studio opens at once (the agents and the engine in place), with the
// test build's dialog answers, a stand-in browser, and the vendor service behind
// GLIMMERDECK_API_URL (and the release manifest behind the built-in address).
function home(vendorUrl) {
  const h = privateHome();
  homes.push(h);
  h.dialogs = join(h.dir, 'dialogs');
  h.agentDir = join(h.dir, 'agent');
  mkdirSync(h.dialogs);
  mkdirSync(h.agentDir);
  Object.assign(h.env, {
    GLIMMERDECK_TEST_DIALOGS: h.dialogs,
    FAKE_AGENT_DIR: h.agentDir,
    LANG: 'en_US.UTF-8',
    // A renewal instant late on March 5 in UTC is still March 5 here, and one early on March 5 is
    // March 4: the date follows the user's zone.
    TZ: 'America/New_York',
  });
  if (vendorUrl) {
    h.env.GLIMMERDECK_API_URL = vendorUrl + '/';
    h.env.GLIMMERDECK_TEST_BUILT_IN_ADDRESS = vendorUrl;
  }
  const bin = join(h.env.HOME, '.local', 'bin');
  mkdirSync(bin, { recursive: true });
  symlinkSync(join(here, 'fixtures', 'agents', 'fake-agent.mjs'), join(bin, 'claude'));
  writeFileSync(join(bin, 'codex'), CODEX, { mode: 0o755 });
  const engine = join(h.dataDir, 'engine', 'node_modules', 'hyperframes');
  mkdirSync(join(engine, 'bin'), { recursive: true });
  writeFileSync(join(engine, 'package.json'), JSON.stringify({ name: 'hyperframes', version: engineVersion }));
  copyFileSync(join(here, 'fixtures', 'engine', 'hyperframes.mjs'), join(engine, 'bin', 'hyperframes.mjs'));
  h.browsed = installFakeBrowser(h);
  h.answerDialog = (kind, answer) => writeFileSync(join(h.dialogs, `${kind}.json`), JSON.stringify(answer));
  h.dialogRequests = (kind) =>
    h
      .log()
      .split('\n')
      .filter((l) => l.startsWith(`dialog-${kind} `))
      .map((l) => JSON.parse(l.slice(`dialog-${kind} `.length)));
  return h;
}

const js = (driver, expression, ...args) => driver.executeScript(`return (${expression})`, ...args);
const shown = (driver, selector) => js(driver, `!!document.querySelector(arguments[0])`, selector);
const text = (driver, selector) => js(driver, `document.querySelector(arguments[0])?.textContent.trim() ?? null`, selector);
const texts = (driver, selector) => js(driver, `[...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())`, selector);
const button = (driver, label, within = '') =>
  driver.findElement(By.xpath(`${within}//button[normalize-space(.)=${JSON.stringify(label)} or @aria-label=${JSON.stringify(label)}]`));
// Scrolled into view first: the section's own area scrolls.
const clickButton = async (driver, label, within) => {
  const b = await button(driver, label, within);
  await driver.executeScript(`arguments[0].scrollIntoView({ block: 'center' })`, b);
  await b.click();
};
const inSettings = "//div[contains(@class,'settings')]";
const section = async (driver, id) => (await driver.findElement(By.css(`.settings-nav [data-section="${id}"]`))).click();
const settingsOpen = (driver) => shown(driver, '.dialog.settings');
const currentSection = (driver) => js(driver, `document.querySelector('.settings-nav .active')?.dataset.section ?? null`);
const whatsNewVersions = (driver) => texts(driver, '.whats-new-list h3');
const violations = (driver) => js(driver, 'window.__gdPolicyViolations');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Both themes of what is on screen, as settings-name-light.png and settings-name-dark.png,
// past the dialogs' fade-in.
const screenshots = (driver, name) => shoot(driver, `settings-${name}`, { settleMs: 250 });

async function startedApp(h) {
  const app = await openApp(h);
  await waitFor(() => shown(app.driver, '.studio'), 'the studio');
  return app;
}

const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();
// Escape, once the dialogs on screen have been drawn and listen for keys (as a person's key
// press would come).
async function escape(driver) {
  await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(arguments[0], 50)))');
  await driver.actions().sendKeys(Key.ESCAPE).perform();
}

async function focusWindow() {
  const id = await visibleWindow('Glimmerdeck');
  xdotool('windowfocus', '--sync', id);
}
function launch(h, args) {
  return new Promise((resolve) => spawn(APP, args, { env: h.env, stdio: 'ignore' }).on('exit', (code) => resolve(code)));
}

describe('the settings dialog', () => {
  let vendor;
  let h;
  let app;
  let d;

  before(async () => {
    vendor = await startVendor({
      clips: PACK,
      keys: [key, linkKey],
      usage: { plan: 'pro', planName: 'Pro', periodEnd: '2026-03-05T03:00:00Z', voiceUsd: 0.72, voicePlanUsd: 7.2 },
      latest: { version: '5.1.0', url: 'https://example.com/download' },
    });
    h = home(vendor.url);
    // The second launch that carries a sign-in link reaches this instance.
    h.env.GLIMMERDECK_TEST_SINGLE_INSTANCE = '1';
    app = await startedApp(h);
    d = app.driver;
    await spyOnCalls(d);
    // Keys go to the focused window, as when the user works in it.
    await focusWindow();
  });

  after(async () => {
    await app?.close();
    await vendor?.close();
  });

  // Each case starts from the studio, whatever the case before it left open.
  beforeEach(async () => {
    await d.executeScript(`document.querySelector('.whats-new .dialog-actions button')?.click();
      document.querySelector('.settings-close')?.click(); document.querySelector('.toast')?.click();`);
    await waitFor(async () => !(await settingsOpen(d)), 'the studio');
  });

  test('opens from the sidebar at General; the close button, Escape and the backdrop close it', async () => {
    await clickButton(d, 'Settings', '//aside');
    await waitFor(() => settingsOpen(d), 'the dialog');
    assert.equal(await currentSection(d), 'general');
    assert.deepEqual(await texts(d, '.settings-nav button'), ['Account', 'General', 'AI', 'Export', 'Sound effects', 'About']);
    await screenshots(d, 'general');

    await clickButton(d, 'Close settings');
    await waitFor(async () => !(await settingsOpen(d)), 'closed by the close button');

    await clickButton(d, 'Settings', '//aside');
    await waitFor(() => settingsOpen(d), 'the dialog again');
    await escape(d);
    await waitFor(async () => !(await settingsOpen(d)), 'closed by Escape');

    // A press in the dialog released over the backdrop (a text selection dragged out) keeps it;
    // a click on the backdrop closes it.
    await clickButton(d, 'Settings', '//aside');
    await waitFor(() => settingsOpen(d), 'the dialog a third time');
    const heading = await d.findElement(By.css('.settings-content h3'));
    await d.actions().move({ origin: heading }).press().move({ x: 30, y: 30 }).release().perform();
    await sleep(200);
    assert.equal(await settingsOpen(d), true, 'a drag out of the dialog keeps it');
    await d.actions().move({ x: 30, y: 30 }).click().perform();
    await waitFor(async () => !(await settingsOpen(d)), 'closed by the backdrop');
  });

  test('opens from the menu accelerator', async () => {
    await focusWindow();
    xdotool('key', '--clearmodifiers', 'ctrl+comma');
    await waitFor(() => settingsOpen(d), 'the dialog from Ctrl+,');
    assert.equal(await currentSection(d), 'general');
    await clickButton(d, 'Cancel', inSettings);
    await waitFor(async () => !(await settingsOpen(d)), 'closed');
  });

  test("Escape with What's new over the dialog closes What's new first", async () => {
    await clickButton(d, 'Settings', '//aside');
    await waitFor(() => settingsOpen(d), 'the dialog');
    await section(d, 'about');
    await waitFor(async () => ((await text(d, '.about-brand')) ?? '').includes(`Version ${APP_VERSION}`), 'the version');
    await screenshots(d, 'about');
    await clickButton(d, "What's new", inSettings);
    await waitFor(() => shown(d, '.dialog.whats-new'), "What's new");
    // By hand: the newest groups.
    assert.deepEqual((await whatsNewVersions(d)).slice(0, 2), ['Version 5.0.6', 'Version 5.0.5']);
    await screenshots(d, 'whats-new');
    await escape(d);
    await waitFor(async () => !(await shown(d, '.dialog.whats-new')), "What's new closed");
    assert.equal(await settingsOpen(d), true, 'the settings dialog stays');
    assert.equal(await currentSection(d), 'about');
    await escape(d);
    await waitFor(async () => !(await settingsOpen(d)), 'then the settings dialog');
  });

  test('the update check finds the newer version and offers the download', async () => {
    await clickButton(d, 'Settings', '//aside');
    await waitFor(() => settingsOpen(d), 'the dialog');
    await section(d, 'about');
    assert.equal(await text(d, '.update-box span'), 'Check whether a newer version is out.');
    await clickButton(d, 'Check for updates');
    await waitFor(async () => (await text(d, '.update-box span')) === 'Glimmerdeck 5.1.0 is available.', 'the update');
    assert.ok(vendor.requests.some((r) => r.path === '/releases/latest.json'));
    await screenshots(d, 'about-update');
    await clickButton(d, 'Download', inSettings);
    await waitFor(() => h.browsed().includes('https://example.com/download'), 'the download page in the browser');
    await clickButton(d, 'Cancel', inSettings);
    await waitFor(async () => !(await settingsOpen(d)), 'closed');
  });

  test('Cancel keeps the theme chosen but drops the quality; Save stores the edits', async () => {
    const stored = JSON.parse((await invoke(d, 'settings_get')).ok);
    assert.equal(stored.renderQuality, 'looks');
    await clickButton(d, 'Settings', '//aside');
    await waitFor(() => settingsOpen(d), 'the dialog');
    await clickButton(d, 'Dark', inSettings);
    await waitFor(async () => (await js(d, 'document.documentElement.dataset.theme')) === 'dark', 'the dark theme at once');
    await section(d, 'export');
    const quality = await d.findElement(By.css('.settings-content select'));
    await quality.findElement(By.css('option[value="delivery"]')).click();
    assert.equal(await js(d, `document.querySelector('.settings-content select').value`), 'delivery');
    await screenshots(d, 'export');
    await clickButton(d, 'Cancel', inSettings);
    await waitFor(async () => !(await settingsOpen(d)), 'closed');
    assert.equal(await js(d, 'document.documentElement.dataset.theme'), 'dark', 'the theme stays');
    assert.equal(await js(d, `localStorage.getItem('glimmerdeck-theme')`), 'dark');
    assert.deepEqual(JSON.parse((await invoke(d, 'settings_get')).ok), stored, 'the quality is not saved');

    await clickButton(d, 'Settings', '//aside');
    await waitFor(() => settingsOpen(d), 'the dialog again');
    await section(d, 'export');
    assert.equal(await js(d, `document.querySelector('.settings-content select').value`), 'looks', 'the edit is gone');
    await (await d.findElement(By.css('.settings-content select option[value="draft"]'))).click();
    await clickButton(d, 'Save', inSettings);
    await waitFor(async () => !(await settingsOpen(d)), 'closed by Save');
    assert.equal(JSON.parse((await invoke(d, 'settings_get')).ok).renderQuality, 'draft');
    assert.equal(JSON.parse(readFileSync(join(h.dataDir, 'settings.json'), 'utf8')).renderQuality, 'draft');
    await d.executeScript(`localStorage.setItem('glimmerdeck-theme', 'light'); document.documentElement.dataset.theme = 'light'`);
  });

  test('a Save that fails keeps the dialog with its edits and shows the toast', async () => {
    const file = join(h.dataDir, 'settings.json');
    const stored = JSON.parse((await invoke(d, 'settings_get')).ok);
    const wanted = stored.renderQuality === 'delivery' ? 'draft' : 'delivery';
    // A folder where settings.json goes: the new file cannot take its place.
    rmSync(file, { force: true });
    mkdirSync(file);
    try {
      await clickButton(d, 'Settings', '//aside');
      await waitFor(() => settingsOpen(d), 'the dialog');
      await section(d, 'export');
      await (await d.findElement(By.css(`.settings-content select option[value="${wanted}"]`))).click();
      await clickButton(d, 'Save', inSettings);
      await waitFor(() => shown(d, '.toast'), 'the toast');
      assert.equal(await text(d, '.toast'), 'Could not save settings: Is a directory');
      assert.equal(await settingsOpen(d), true, 'the dialog stays');
      assert.equal(await js(d, `document.querySelector('.settings-content select').value`), wanted, 'with its edit');
      assert.deepEqual(JSON.parse((await invoke(d, 'settings_get')).ok), stored, 'nothing changed');
      // The toast is over the dialog's backdrop, not dimmed behind it.
      assert.equal(
        await js(
          d,
          `(() => { const t = document.querySelector('.toast').getBoundingClientRect();
        return document.elementFromPoint(t.x + t.width / 2, t.y + t.height / 2)?.closest('.toast') !== null; })()`,
        ),
        true,
      );
      await screenshots(d, 'save-failed');
    } finally {
      rmSync(file, { recursive: true, force: true });
    }
    await clickButton(d, 'Save', inSettings);
    await waitFor(async () => !(await settingsOpen(d)), 'saved once the folder is gone');
    assert.equal(JSON.parse(readFileSync(file, 'utf8')).renderQuality, wanted);
    await d.executeScript(`document.querySelector('.toast')?.click()`);
  });

  test('AI: the ChatGPT models come from the installed program, a stored model not offered stays last', async () => {
    const settings = JSON.parse((await invoke(d, 'settings_get')).ok);
    await invoke(d, 'settings_set', { settings: { ...settings, codexModel: 'gpt-4.1-retired' } });
    await d.executeScript('window.__gdOldPage = true; location.reload()');
    await waitFor(() => js(d, `!window.__gdOldPage && !!document.querySelector('.studio')`), 'the studio after the reload');
    await spyOnCalls(d);
    await clickButton(d, 'Settings', '//aside');
    await waitFor(() => settingsOpen(d), 'the dialog');
    await section(d, 'agent');
    const options = (label) =>
      js(d, `[...document.querySelector('select[aria-label="${label}"]').options].map((o) => [o.value, o.textContent])`);
    await waitFor(async () => (await options('ChatGPT model')).length === 4, 'the ChatGPT models');
    assert.deepEqual(await options('ChatGPT model'), [
      ['', 'Default'],
      ['gpt-5.1-codex', 'GPT-5.1 Codex'],
      ['gpt-5.1-codex-mini', 'GPT-5.1 Codex Mini'],
      ['gpt-4.1-retired', 'gpt-4.1-retired'],
    ]);
    assert.equal(await js(d, `document.querySelector('select[aria-label="ChatGPT model"]').value`), 'gpt-4.1-retired');
    await screenshots(d, 'ai');
    await clickButton(d, 'Cancel', inSettings);
    await waitFor(async () => !(await settingsOpen(d)), 'closed');
  });

  test('account: connect with a key, the narration balance, disconnect after the confirmation', async () => {
    await clickButton(d, 'Settings', '//aside');
    await waitFor(() => settingsOpen(d), 'the dialog');
    await section(d, 'account');
    await waitFor(() => shown(d, '.account-key'), 'the key form');
    assert.equal(await js(d, `document.querySelector('.account-key button').disabled`), true, 'Use key waits for a key');
    await screenshots(d, 'account-not-connected');

    // A key of the wrong form: the native message, nothing sent.
    const input = await d.findElement(By.css('.account-key input'));
    await input.sendKeys('gd_short', Key.ENTER);
    await waitFor(() => shown(d, '.settings-content p.update-failed'), 'the key form message');
    assert.match(await text(d, '.settings-content p.update-failed'), /^That does not look like a Glimmerdeck key\./);
    assert.equal(vendor.requests.filter((r) => r.path === '/api/account').length, 0);

    await input.clear();
    // Pasted with white space around it: the key alone is sent.
    await input.sendKeys(`  ${key}  `);
    await clickButton(d, 'Use key');
    await waitFor(() => shown(d, '.account-meter'), 'the balance');
    assert.deepEqual(
      vendor.requests
        .filter((r) => r.path === '/api/account')
        .map((r) => r.authorization)
        .slice(0, 1),
      [`Bearer ${key}`],
    );
    const rows = await js(
      d,
      `[...document.querySelectorAll('.settings-content .setting-row')].map((r) => r.innerText.split('\\n').map((s) => s.trim()).filter(Boolean))`,
    );
    assert.deepEqual(rows[0], ['Connected', 'Connected with key gd_KKKK...k9-_', 'Disconnect']);
    // 0.72 of 7.2 dollars: ten of a hundred minutes; the instant is March 4 in New York.
    assert.deepEqual(rows[1], ['Balance', 'About 10 minutes of narration left, renews March 4', '10 min of 100 min']);
    assert.equal(await js(d, `document.querySelector('.account-meter .progress-fill').style.width`), '10%');
    assert.equal(await js(d, `document.querySelector('.account-meter').getAttribute('aria-label')`), 'About 10 minutes of narration left');
    const account = JSON.parse(readFileSync(join(h.dataDir, 'account.json'), 'utf8'));
    assert.equal(account.apiKey, key);
    await screenshots(d, 'account-connected');

    // A usage failure: the message with Try again, which asks again.
    vendor.setUsage(null);
    const broken = vendor.requests.length;
    await section(d, 'general');
    await section(d, 'account');
    await waitFor(() => shown(d, '.settings-content .update-box .update-failed'), 'the usage failure');
    assert.match(await text(d, '.settings-content .update-box .update-failed'), /sent an answer the app could not read\.$/);
    vendor.setUsage({ plan: 'pro', planName: 'Pro', periodEnd: '2026-03-05T20:00:00Z', voiceUsd: 0.72, voicePlanUsd: 7.2 });
    await clickButton(d, 'Try again');
    await waitFor(() => shown(d, '.account-meter'), 'the balance again');
    assert.ok(vendor.requests.length > broken + 1);
    assert.match(await text(d, '.settings-content .setting-row:nth-of-type(2)'), /renews March 5/);

    // No keeps the account; Disconnect revokes the key and forgets it.
    h.answerDialog('message', 'No');
    await clickButton(d, 'Disconnect', inSettings);
    await waitFor(() => h.dialogRequests('message').length === 1, 'the confirmation');
    assert.deepEqual(h.dialogRequests('message')[0], {
      message: 'Disconnect your Glimmerdeck account? Your videos stay, but the AI can no longer add narration until you connect again.',
      title: 'Disconnect account',
      kind: 'warning',
      buttons: { OkCancelCustom: ['Disconnect', 'No'] },
    });
    assert.ok((await invoke(d, 'settings_get')).ok);
    assert.equal(JSON.parse((await invoke(d, 'account_status')).ok).connected, true);
    assert.equal(vendor.requests.filter((r) => r.method === 'DELETE').length, 0);

    h.answerDialog('message', 'Disconnect');
    await clickButton(d, 'Disconnect', inSettings);
    await waitFor(() => shown(d, '.account-key'), 'the key form after disconnecting');
    assert.deepEqual(
      vendor.requests.filter((r) => r.method === 'DELETE').map((r) => [r.path, r.authorization]),
      [['/api/keys', `Bearer ${key}`]],
    );
    assert.equal(JSON.parse((await invoke(d, 'account_status')).ok).connected, false);
    assert.equal(existsSync(join(h.dataDir, 'account.json')), false);
    await clickButton(d, 'Cancel', inSettings);
    await waitFor(async () => !(await settingsOpen(d)), 'closed');
  });

  test('opens at Account when the sign-in page connects the account', async () => {
    await invoke(d, 'account_disconnect');
    await clickButton(d, 'Settings', '//aside');
    await waitFor(() => settingsOpen(d), 'the dialog');
    await section(d, 'account');
    await waitFor(() => shown(d, '.account-key'), 'not connected');
    await clickButton(d, 'Connect', inSettings);
    await waitFor(() => h.browsed().includes(`${vendor.url}/connect`), 'the sign-in page in the browser');
    assert.equal(
      await text(d, '.settings-content p.muted'),
      'Finish signing in in your browser. Glimmerdeck connects by itself when you are done.',
    );
    await screenshots(d, 'account-waiting');
    await clickButton(d, 'Cancel', inSettings);
    await waitFor(async () => !(await settingsOpen(d)), 'closed');

    // The browser hands the link to a second launch, which passes it to this instance.
    assert.equal(await launch(h, [`glimmerdeck://auth?apiKey=${linkKey}&email=sam%40example.com`]), 0);
    await waitFor(() => settingsOpen(d), 'the dialog from account-changed');
    assert.equal(await currentSection(d), 'account');
    await waitFor(() => shown(d, '.account-meter'), 'the connected account');
    assert.equal(await text(d, '.settings-content .setting-row strong'), 'sam@example.com');
    await screenshots(d, 'account-connected-email');
    h.answerDialog('message', 'Disconnect');
    await clickButton(d, 'Disconnect', inSettings);
    await waitFor(() => shown(d, '.account-key'), 'disconnected');
    await clickButton(d, 'Cancel', inSettings);
    await waitFor(async () => !(await settingsOpen(d)), 'closed');
  });

  test('sound effects: download with progress and Stop, continue, play, add and remove', async () => {
    const pack = join(h.dataDir, 'sfx');
    const custom = join(h.dataDir, 'sfx-custom');
    await clickButton(d, 'Settings', '//aside');
    await waitFor(() => settingsOpen(d), 'the dialog');
    await section(d, 'sounds');
    await waitFor(() => shown(d, '.sfx-list'), 'the list');
    const total = vendor.files.reduce((n, f) => n + f.bytes, 0);
    assert.equal(
      await text(d, '.settings-content .update-box span'),
      `5 sound effects, ${Math.max(1, Math.round(total / 1e6))} MB to download once.`,
    );
    assert.deepEqual(
      await texts(d, '.sfx-name'),
      PACK.map((c) => c.name),
    );
    assert.deepEqual(await texts(d, '.sfx-meta'), [
      'Whooshes · 0.8 s',
      'Impacts · 1.2 s',
      'Risers · 6.0 s',
      'Camera · 0.4 s',
      'Typing · 2.5 s',
    ]);
    await screenshots(d, 'sounds-not-downloaded');

    // The long riser stalls half-way: the bar shows, and Stop ends the download.
    const riser = vendor.files[2];
    vendor.stallNext(riser.file, Math.floor(riser.bytes / 2));
    await clickButton(d, 'Download all');
    await waitFor(() => vendor.stalled(), 'the stalled clip');
    await waitFor(
      async () => Number(await js(d, `document.querySelector('.sfx-bar')?.getAttribute('aria-valuenow') ?? 0`)) > 0,
      'the progress bar',
    );
    const percent = Number(await js(d, `document.querySelector('.sfx-bar').getAttribute('aria-valuenow')`));
    const done = vendor.files[0].bytes + vendor.files[1].bytes + Math.floor(riser.bytes / 2);
    assert.equal(percent, Math.min(100, Math.round((done / total) * 100)));
    assert.match(await text(d, '.settings-content .update-box span'), new RegExp(`^Downloading… ${percent}% \\(1 MB of 1 MB\\)$`));
    await screenshots(d, 'sounds-downloading');
    await clickButton(d, 'Stop', inSettings);
    await waitFor(async () => !(await shown(d, '.sfx-bar')), 'the bar gone');
    await waitFor(async () => (await text(d, '.settings-content .update-box button')) === 'Continue download', 'Continue download').catch(
      async (e) => {
        throw new Error(`${e.message}: ${await text(d, '.settings-content')} ${JSON.stringify(await calls(d))} ${readdirSync(pack)}`);
      },
    );
    assert.match(await text(d, '.settings-content .update-box span'), /^1 MB of 1 MB downloaded\.$/);
    assert.deepEqual(
      readdirSync(pack).sort(),
      [vendor.files[0].file, vendor.files[1].file].sort(),
      'the finished clips stay, the partial one is gone',
    );
    vendor.release();

    // Continue fetches only what is missing.
    const asked = vendor.requests.length;
    await clickButton(d, 'Continue download');
    await waitFor(
      async () => (await text(d, '.settings-content .update-box span')) === '5 sound effects on your computer.',
      'the pack complete',
    );
    // The manifest, the three missing clips, then the list's reload.
    assert.deepEqual(
      vendor.requests.slice(asked).map((r) => r.path),
      ['/sfx/manifest.json', ...vendor.files.slice(2).map((f) => `/sfx/${f.file}`), '/sfx/manifest.json'],
    );
    for (const f of vendor.files) assert.deepEqual(readFileSync(join(pack, f.file)), vendor.body(f.file));
    assert.deepEqual(await texts(d, '.settings-content .sfx-actions button'), ['Open folder', 'Delete']);

    // Playing a clip: the real media element plays it over the loopback media route.
    await d.executeScript(`
      const Real = window.Audio;
      window.__gdAudio = [];
      window.Audio = function (src) { const a = new Real(src); window.__gdAudio.push(a); return a; };`);
    await clickButton(d, 'Play Long riser');
    await waitFor(() => shown(d, '.sfx-play.playing'), 'the playing look');
    assert.equal(await js(d, `document.querySelector('.sfx-play.playing').getAttribute('aria-label')`), 'Stop Long riser');
    const played = await waitFor(async () => {
      const a = await js(
        d,
        `(() => { const a = window.__gdAudio.at(-1); return { src: a.src, time: a.currentTime, error: a.error && a.error.code }; })()`,
      );
      if (a.error) throw new Error(`the clip failed: ${JSON.stringify(a)}`);
      return a.time > 0.2 ? a : null;
    }, 'the clip advancing');
    assert.match(played.src, /^http:\/\/127\.0\.0\.1:\d+\//);
    await screenshots(d, 'sounds-playing');
    // Another clip takes the first one's place in the same element: one at a time, and one
    // element (each keeps a session-bus connection of its own while it lives).
    await clickButton(d, 'Play Deep impact');
    await waitFor(async () => (await js(d, `window.__gdAudio[0].src`)) !== played.src, 'the second clip');
    assert.equal(await js(d, `window.__gdAudio.length`), 1);
    await clickButton(d, 'Stop Deep impact').catch(() => undefined);
    await waitFor(async () => !(await shown(d, '.sfx-play.playing')), 'stopped');
    assert.equal(await js(d, `window.__gdAudio.every((a) => a.paused || a.ended)`), true);

    // The user's own sound: a generated WAV through the open dialog.
    const mine = join(h.dir, 'my sounds');
    mkdirSync(mine);
    const boom = join(mine, 'Big_Boom.wav');
    writeFileSync(boom, wav(1.5, { hz: 220 }));
    h.answerDialog('open', [boom]);
    await clickButton(d, 'Add sound effect');
    await waitFor(async () => (await texts(d, '.sfx-name')).includes('Big Boom'), 'the added sound');
    const request = h.dialogRequests('open').at(-1);
    assert.equal(request.options.title, 'Add sound effects');
    assert.equal(request.options.multiple, true);
    assert.deepEqual(request.options.filters, [{ name: 'Audio', extensions: ['wav', 'mp3', 'm4a', 'aac', 'ogg', 'flac', 'aif', 'aiff'] }]);
    // Shown at once from the import's answer; its length comes with the list read again.
    await waitFor(async () => (await texts(d, '.sfx-meta')).at(-1) === 'Custom · 1.5 s', 'the added sound as listed');
    assert.deepEqual(readFileSync(join(custom, 'my-big-boom.wav')), readFileSync(boom));

    // A text file named ".wav" is no audio: the message stays after the list reloads.
    const notAudio = join(mine, '.wav');
    writeFileSync(notAudio, 'just some text, not a sound\n');
    const before = (await calls(d)).filter((c) => c === 'sfx_status').length;
    h.answerDialog('open', [notAudio]);
    await clickButton(d, 'Add sound effect');
    await waitFor(async () => (await calls(d)).filter((c) => c === 'sfx_status').length > before, 'the reload');
    const refusal = 'Those files are not audio the app can use. Try WAV, MP3, M4A, AAC, OGG or FLAC.';
    await waitFor(async () => (await text(d, '.settings-content p.update-failed')) === refusal, 'the message').catch(async () =>
      assert.equal(await text(d, '.settings-content p.update-failed'), refusal),
    );
    assert.deepEqual(readdirSync(custom).sort(), ['manifest.json', 'my-big-boom.wav']);
    await screenshots(d, 'sounds-custom');
    await d.executeScript(`const c = document.querySelector('.settings-content'); c.scrollTop = c.scrollHeight;`);
    await screenshots(d, 'sounds-custom-list');

    // Search and the category filter.
    await (await d.findElement(By.css('.sfx-search input'))).sendKeys('BOOM');
    assert.deepEqual(await texts(d, '.sfx-name'), ['Big Boom']);
    await (await d.findElement(By.css('.sfx-search input'))).clear();
    await d.executeScript(
      `const i = document.querySelector('.sfx-search input'); i.value = ''; i.dispatchEvent(new Event('input', { bubbles: true }))`,
    );
    await (await d.findElement(By.css('.sfx-filters select option[value="Impacts"]'))).click();
    assert.deepEqual(await texts(d, '.sfx-name'), ['Deep impact']);
    await (await d.findElement(By.css('.sfx-filters select option[value="All"]'))).click();

    await clickButton(d, 'Remove Big Boom');
    await waitFor(async () => !(await texts(d, '.sfx-name')).includes('Big Boom'), 'the sound removed');
    assert.deepEqual(readdirSync(custom), ['manifest.json']);
    assert.deepEqual(await violations(d), []);

    // The list of one's own sounds damaged by hand: the pack shows as before, and in place of
    // the user's sounds the section says that their list cannot be read.
    writeFileSync(join(custom, 'manifest.json'), '{"version": 1, "files": [');
    await section(d, 'general');
    await section(d, 'sounds');
    const unshown =
      "The list of your own sounds, sfx-custom/manifest.json in Glimmerdeck's data folder, cannot be read, so your sounds cannot be shown. " +
      'Repair that file, or move it away to start a new list; the sound files beside it are kept.';
    await waitFor(
      async () => (await text(d, '.settings-content .sfx-custom-error')) === unshown,
      'the sentence in place of the own sounds',
    );
    assert.equal(await text(d, '.settings-content .update-box span'), '5 sound effects on your computer.');
    assert.deepEqual(
      await texts(d, '.sfx-name'),
      PACK.map((c) => c.name),
    );
    await screenshots(d, 'sounds-own-list-unreadable');
    rmSync(join(custom, 'manifest.json'));
    await clickButton(d, 'Cancel', inSettings);
    await waitFor(async () => !(await settingsOpen(d)), 'closed');
  });
});

// The largest list the vendor may send: only the rows in view are drawn, and the section is
// usable at once: scrolling shows the rows of that place, the keys reach the ends, a search
// goes through every clip. (The time it takes is measured by bench/shell/sound_list_bench.mjs.)
describe('a vendor list at the size cap', () => {
  const listed = largeList(127_000);
  const all = [...PACK.map((c) => c.name), ...listed.map((c) => c.name)];
  let vendor;
  let h;
  let app;
  let d;

  before(async () => {
    vendor = await startVendor({ clips: PACK, listed });
    h = home(vendor.url);
    app = await startedApp(h);
    d = app.driver;
    await focusWindow();
  });

  after(async () => {
    await app?.close();
    await vendor?.close();
  });

  // The names of the rows the section shows, from top to bottom: those drawn that meet the
  // section's visible box.
  const visibleNames = () =>
    js(
      d,
      `(() => {
        const box = document.querySelector('.settings-content').getBoundingClientRect();
        return [...document.querySelectorAll('.sfx-row')]
          .filter((r) => { const b = r.getBoundingClientRect(); return b.bottom > box.top + 1 && b.top < box.bottom - 1; })
          .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)
          .map((r) => r.querySelector('.sfx-name').textContent);
      })()`,
    );
  const focusedLabel = () => js(d, `document.activeElement?.getAttribute('aria-label') ?? null`);
  const press = async (key) => d.actions().sendKeys(key).perform();

  test('shows the list, drawing only the rows in view, and scrolling, keys and search reach every clip', async () => {
    await clickButton(d, 'Settings', '//aside');
    await waitFor(() => settingsOpen(d), 'the dialog');
    await section(d, 'sounds');
    await waitFor(() => shown(d, '.sfx-row'), 'the rows');
    const total = vendor.files.reduce((n, f) => n + f.bytes, 0) + listed.reduce((n, c) => n + c.bytes, 0);
    assert.equal(
      await text(d, '.settings-content .update-box span'),
      `${all.length} sound effects, ${Math.round(total / 1_000_000)} MB to download once.`,
    );
    const drawn = await js(d, `document.querySelectorAll('.sfx-list li').length`);
    assert.ok(drawn > 5 && drawn < 60, `${drawn} rows drawn`);
    assert.equal(await js(d, `document.querySelector('.sfx-row').getAttribute('aria-setsize')`), String(all.length));
    assert.equal(await js(d, `document.querySelector('.sfx-list').getAttribute('role')`), 'list');
    const first = await visibleNames();
    assert.deepEqual(first, all.slice(0, first.length));
    await screenshots(d, 'sounds-large');

    // Scrolled to row 60,000 as a person's scrolling leaves it: that row and those after it.
    await js(
      d,
      `(() => {
        const c = document.querySelector('.settings-content');
        const list = document.querySelector('.sfx-list');
        const row = document.querySelector('.sfx-row').offsetHeight;
        c.scrollTop += list.getBoundingClientRect().top - c.getBoundingClientRect().top + 60000 * row;
      })()`,
    );
    await waitFor(async () => (await visibleNames())[0] === all[60000], 'row 60,000 at the top');
    const middle = await visibleNames();
    assert.ok(middle.length >= 5, `${middle.length} rows in view`);
    assert.deepEqual(middle, all.slice(60000, 60000 + middle.length));
    await screenshots(d, 'sounds-large-middle');

    // The keys, from a play button in view.
    await js(d, `document.querySelector('[aria-label=' + JSON.stringify(arguments[0]) + ']').focus()`, `Play ${all[60001]}`);
    await press(Key.ARROW_DOWN);
    await waitFor(async () => (await focusedLabel()) === `Play ${all[60002]}`, 'the next row');
    await press(Key.END);
    await waitFor(async () => (await focusedLabel()) === `Play ${all.at(-1)}`, 'the last row');
    await waitFor(async () => (await visibleNames()).at(-1) === all.at(-1), 'the last row in view');
    await press(Key.HOME);
    await waitFor(async () => (await focusedLabel()) === `Play ${all[0]}`, 'the first row');
    await waitFor(async () => (await visibleNames())[0] === all[0], 'the first row in view');

    // A search through every name.
    await (await d.findElement(By.css('.sfx-search input'))).sendKeys('99999');
    await waitFor(async () => (await texts(d, '.sfx-name')).length === 1, 'one match');
    assert.deepEqual(await texts(d, '.sfx-name'), [all.find((n) => n.endsWith(' 99999'))]);
    await d.executeScript(
      `const i = document.querySelector('.sfx-search input'); i.value = ''; i.dispatchEvent(new Event('input', { bubbles: true }))`,
    );
    await waitFor(async () => (await texts(d, '.sfx-name')).length > 5, 'the whole list');

    // The user's own sound, added and removed: each shows before the list read again arrives
    // (the vendor's list takes a while). The page notes when each answer of sfx_status came and
    // when the sound's row came and went.
    await js(
      d,
      `(() => {
        const real = window.__GD__;
        const log = (window.__gdTimes = []);
        window.__GD__ = Object.freeze({ ...real, invoke: (cmd, args) => {
          const answer = real.invoke(cmd, args);
          if (cmd === 'sfx_status') answer.then(() => log.push(['status', performance.now()]), () => {});
          return answer;
        } });
        let there = false;
        new MutationObserver(() => {
          const now = [...document.querySelectorAll('.sfx-name')].some((n) => n.textContent === 'Big Boom');
          if (now !== there) log.push([now ? 'row' : 'gone', performance.now()]);
          there = now;
        }).observe(document.querySelector('.settings-content'), { childList: true, subtree: true, characterData: true });
      })()`,
    );
    // Searched for, so that the row is in the part of the list on screen.
    await (await d.findElement(By.css('.sfx-search input'))).sendKeys('boom');
    await waitFor(async () => (await text(d, '.sfx-list')) === 'Nothing matches.', 'no match yet');
    const boom = join(h.dir, 'Big_Boom.wav');
    writeFileSync(boom, wav(1.5, { hz: 220 }));
    h.answerDialog('open', [boom]);
    await clickButton(d, 'Add sound effect');
    await waitFor(() => js(d, `window.__gdTimes.some(([e]) => e === 'row')`), 'the added row');
    await screenshots(d, 'sounds-large-adding');
    await waitFor(async () => (await texts(d, '.sfx-meta')).at(-1) === 'Custom · 1.5 s', 'the added sound as listed');
    await clickButton(d, 'Remove Big Boom');
    await waitFor(() => js(d, `window.__gdTimes.filter(([e]) => e === 'status').length >= 2`), 'the reload after the removal');
    const events = (await js(d, 'window.__gdTimes')).map(([e]) => e);
    assert.deepEqual(events, ['row', 'status', 'gone', 'status']);
    assert.equal((await texts(d, '.sfx-name')).includes('Big Boom'), false);
    assert.deepEqual(await violations(d), []);
    await clickButton(d, 'Cancel', inSettings);
    await waitFor(async () => !(await settingsOpen(d)), 'closed');
  });
});

// The page has had its answer to the version question it asks at the start (replies come in
// order, so one more round trip follows it) and has drawn what it decided.
async function settled(driver) {
  assert.equal(JSON.parse((await invoke(driver, 'plugin:app|version')).ok), APP_VERSION);
  await sleep(300);
  await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))');
}

describe("What's new", () => {
  test('after an update from 5.0.3 it shows 5.0.6 down to 5.0.4, once', async () => {
    const h = home(null);
    let app = await startedApp(h);
    try {
      // The first start shows nothing and remembers this version.
      await waitFor(
        async () => (await js(app.driver, `localStorage.getItem('whatsNewLastSeenVersion')`)) === APP_VERSION,
        'the version remembered',
      );
      await settled(app.driver);
      assert.equal(await shown(app.driver, '.dialog.whats-new'), false);
      // As if the last version seen were 5.0.3.
      await app.driver.executeScript(`localStorage.setItem('whatsNewLastSeenVersion', '5.0.3')`);
      await app.close();
      app = null;

      app = await startedApp(h);
      await waitFor(() => shown(app.driver, '.dialog.whats-new'), "What's new after the update");
      assert.deepEqual(await whatsNewVersions(app.driver), ['Version 5.0.6', 'Version 5.0.5', 'Version 5.0.4']);
      assert.equal(await js(app.driver, `localStorage.getItem('whatsNewLastSeenVersion')`), APP_VERSION);
      await screenshots(app.driver, 'whats-new-update');
      await clickButton(app.driver, 'Close', "//div[contains(@class,'whats-new')]");
      await waitFor(async () => !(await shown(app.driver, '.dialog.whats-new')), 'closed');
      await app.close();
      app = null;

      app = await startedApp(h);
      await settled(app.driver);
      assert.equal(await shown(app.driver, '.dialog.whats-new'), false, 'not shown again');
    } finally {
      await app?.close();
    }
  });
});
