// The native side's sentences that carry a detail, in Spanish in the real window: the account's
// answer and the release manifest larger than the application reads (from the stand-in vendor
// service), and the list of the user's own sounds that cannot be read: when the section opens, and
// when a sound is added to it.
// Screenshots of each in both themes go to GD_ARTIFACTS.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startVendor, wav } from './fixtures/vendor.mjs';
import { openApp, privateHome, screenshots as shoot, waitFor } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const host = JSON.parse(readFileSync(join(here, '..', '..', 'config', 'vendor.json'), 'utf8')).host;
const engineVersion = /ENGINE_VERSION = "([^"]+)"/.exec(readFileSync(join(here, '..', '..', 'src', 'engine', 'engine.h'), 'utf8'))[1];
const key = 'gd_' + 'K'.repeat(39) + 'k9-_';

const js = (driver, expression, ...args) => driver.executeScript(`return (${expression})`, ...args);
const text = (driver, selector) => js(driver, `document.querySelector(arguments[0])?.textContent.trim() ?? null`, selector);
const click = async (driver, selector) => {
  const element = await driver.findElement(By.css(selector));
  await driver.executeScript(`arguments[0].scrollIntoView({ block: 'center' })`, element);
  await element.click();
};
const clickLabel = async (driver, label, within = '') => {
  const element = await driver.findElement(By.xpath(`${within}//button[normalize-space(.)=${JSON.stringify(label)}]`));
  await driver.executeScript(`arguments[0].scrollIntoView({ block: 'center' })`, element);
  await element.click();
};
const section = (driver, id) => click(driver, `.settings-nav [data-section="${id}"]`);
const screenshots = (driver, name) => shoot(driver, `spanish-${name}`, { settleMs: 250 });

describe('native sentences with a detail, in Spanish', () => {
  let vendor;
  let h;
  let app;
  let d;

  before(async () => {
    vendor = await startVendor({ keys: [key], oversize: ['/api/account', '/releases/latest.json'] });
    h = privateHome();
    h.dialogs = join(h.dir, 'dialogs');
    mkdirSync(h.dialogs);
    Object.assign(h.env, {
      GLIMMERDECK_TEST_DIALOGS: h.dialogs,
      GLIMMERDECK_API_URL: vendor.url + '/',
      GLIMMERDECK_TEST_BUILT_IN_ADDRESS: vendor.url,
      LANG: 'en_US.UTF-8',
    });
    // The studio opens at once: an agent and the engine in place.
    const bin = join(h.env.HOME, '.local', 'bin');
    mkdirSync(bin, { recursive: true });
    symlinkSync(join(here, 'fixtures', 'agents', 'fake-agent.mjs'), join(bin, 'claude'));
    const engine = join(h.dataDir, 'engine', 'node_modules', 'hyperframes');
    mkdirSync(join(engine, 'bin'), { recursive: true });
    writeFileSync(join(engine, 'package.json'), JSON.stringify({ name: 'hyperframes', version: engineVersion }));
    copyFileSync(join(here, 'fixtures', 'engine', 'hyperframes.mjs'), join(engine, 'bin', 'hyperframes.mjs'));
    // The list of the user's own sounds, broken by hand.
    mkdirSync(join(h.dataDir, 'sfx-custom'), { recursive: true });
    writeFileSync(join(h.dataDir, 'sfx-custom', 'manifest.json'), '{"version": 1, "files": [');
    app = await openApp(h);
    d = app.driver;
    await waitFor(() => js(d, `!!document.querySelector('.studio')`), 'the studio');
    await js(d, `document.querySelector('.whats-new .dialog-actions button')?.click() ?? true`);
    // Spanish, chosen as a user does: Settings → General → Language.
    await clickLabel(d, 'Settings', '//aside');
    await waitFor(() => js(d, `!!document.querySelector('.dialog.settings')`), 'the settings');
    await section(d, 'general');
    const picker = await d.findElement(By.xpath(`//select[option[@value="es"]]`));
    await picker.findElement(By.css('option[value="es"]')).click();
    await waitFor(async () => (await js(d, `document.documentElement.lang`)) === 'es', 'the page in Spanish');
  });

  after(async () => {
    await app?.close();
    await vendor?.close();
    await h?.remove();
  });

  test('an account answer larger than the app reads', async () => {
    await section(d, 'account');
    await waitFor(() => js(d, `!!document.querySelector('.account-key input')`), 'the key form');
    const input = await d.findElement(By.css('.account-key input'));
    await input.sendKeys(key, Key.ENTER);
    const sentence = `${host} envió una respuesta de más de 64 kB, que la app no leyó.`;
    await waitFor(async () => (await text(d, '.settings-content p.update-failed')) === sentence, 'the Spanish sentence').catch(async () =>
      assert.equal(await text(d, '.settings-content p.update-failed'), sentence),
    );
    assert.ok(vendor.requests.some((r) => r.path === '/api/account'));
    await screenshots(d, 'account-too-large');
  });

  test('update information larger than the app reads', async () => {
    await section(d, 'about');
    await clickLabel(d, 'Buscar actualizaciones');
    const sentence = `La información de actualización de ${host} ocupa más de 64 kB, así que no se leyó.`;
    await waitFor(async () => (await text(d, '.update-box .update-failed')) === sentence, 'the Spanish sentence').catch(async () =>
      assert.equal(await text(d, '.update-box .update-failed'), sentence),
    );
    assert.ok(vendor.requests.some((r) => r.path === '/releases/latest.json'));
    await screenshots(d, 'update-too-large');
  });

  test('a list of the own sounds that cannot be read, as the section opens and as a sound is added', async () => {
    const failure = () => text(d, '.settings-content p.update-failed');
    const shown = async (sentence, what) =>
      await waitFor(async () => (await failure()) === sentence, what).catch(async () => assert.equal(await failure(), sentence));
    const list = 'No se puede leer la lista de tus propios sonidos, sfx-custom/manifest.json en la carpeta de datos de Glimmerdeck, ';
    const rest =
      'Repara ese archivo o muévelo a otro lugar para empezar una lista nueva; los archivos de sonido que están a su lado se conservan.';
    await section(d, 'sounds');
    await shown(`${list}así que no se pueden mostrar tus sonidos. ${rest}`, 'the Spanish sentence of the section');
    await screenshots(d, 'own-sounds-unshown');
    const boom = join(h.dir, 'Big_Boom.wav');
    writeFileSync(boom, wav(1.5, { hz: 220 }));
    writeFileSync(join(h.dialogs, 'open.json'), JSON.stringify([boom]));
    await clickLabel(d, 'Agregar efecto de sonido');
    await shown(`${list}así que no se cambió nada. ${rest}`, 'the Spanish sentence of the import');
    await screenshots(d, 'own-sounds-unreadable');
  });
});
