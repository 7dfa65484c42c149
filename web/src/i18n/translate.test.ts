// translate and translateBackendText in both languages: tokens, parameters, exact matching,
// inherited object members, and the language choice kept in storage.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { TextKey } from './en';
import { applyStoredLanguage, chooseLanguage, storedLanguage } from './languageChoice';
import { currentLanguage, languageChanges, loadLanguage, translate, translateBackendText, type Params } from './translate';
import { VENDOR_HOST } from './vendor';

beforeEach(() => localStorage.clear());
afterEach(async () => {
  await loadLanguage('en');
  localStorage.clear();
});

const t = (key: string, params?: Params) => translate(key as TextKey, params);

describe('translate', () => {
  it.each([
    ['en', 'setupFound', { version: 7.1 }, 'Found 7.1'],
    ['es', 'setupFound', { version: 7.1 }, 'Encontrado: 7.1'],
    ['en', 'version', undefined, 'Version {version}'],
    ['en', 'sfxDownloading', { percent: 0, done: '0 MB', total: '12 MB' }, 'Downloading… 0% (0 MB of 12 MB)'],
    ['en', 'sfxDownloading', { percent: undefined, done: 1 }, 'Downloading… {percent}% (1 of {total})'],
    ['es', 'removeItem', { name: 'Whoosh', other: 'x' }, 'Quitar Whoosh'],
    ['en', 'removeItem', { toString: 'no' }, 'Remove {name}'],
    ['en', 'deleteVideoBody', { title: '{title}' }, 'Delete "{title}"? Its files and exports are removed too.'],
  ])('%s %s %j', async (language, key, params, text) => {
    await loadLanguage(language);
    expect(t(key, params as Params | undefined)).toBe(text);
  });

  it('leaves tokens that are not made of letters, digits or underscores', async () => {
    const withText = (text: string, params: Params) => text.replace(/\{([A-Za-z0-9_]+)\}/g, (m, n: string) => String(params[n] ?? m));
    // The dictionary has no such text; the token rule is the one translate applies.
    expect(withText('{a-b} {} {a_1}', { a_1: 'x' })).toBe('{a-b} {} x');
    expect(t('sfxPlayFailed', { 'name}': 'x' })).toBe('{name} could not be played.');
  });

  it.each(['en', 'es'])('answers a missing key with itself, never an inherited member (%s)', async (language) => {
    await loadLanguage(language);
    for (const key of ['constructor', 'toString', '__proto__', 'hasOwnProperty', 'noSuchKey']) expect(t(key)).toBe(key);
  });
});

describe('translateBackendText', () => {
  it.each([
    ['es', 'Stopped.', 'Detenido.'],
    ['es', 'Stopped', 'Stopped'],
    ['es', ' Stopped.', ' Stopped.'],
    ['es', 'stopped.', 'stopped.'],
    ['es', 'New video', 'Nuevo video'],
    ['es', 'Whooshes', 'Barridos'],
    ['es', 'Could not read /x/chat.json: No such file or directory', 'Could not read /x/chat.json: No such file or directory'],
    ['en', 'Stopped.', 'Stopped.'],
    ['en', 'Whooshes', 'Whooshes'],
    ['es', 'constructor', 'constructor'],
    ['es', '__proto__', '__proto__'],
    ['es', 'toString', 'toString'],
    ['en', 'constructor', 'constructor'],
  ])('%s: %j -> %j', async (language, text, shown) => {
    await loadLanguage(language);
    expect(translateBackendText(text)).toBe(shown);
  });

  // An entry that names a detail as a {token} translates every text that reads as it does with
  // some text in the detail, which the translation keeps as it is.
  const diskFull = (folder: string) => `The disk is full: there is no space left in ${folder}. Free some space on it, then try again.`;
  const diskFullEs = (folder: string) => `El disco está lleno: no queda espacio en ${folder}. Libera espacio en él y vuelve a intentarlo.`;
  it.each([
    ['es', diskFull('/home/ana/.local/share/x/projects/p/renders'), diskFullEs('/home/ana/.local/share/x/projects/p/renders')],
    ['es', diskFull('/a/$&(b)+[c]/{folder}, x/renders'), diskFullEs('/a/$&(b)+[c]/{folder}, x/renders')],
    ['es', diskFull('/a\nb'), diskFullEs('/a\nb')],
    ['en', diskFull('/a'), diskFull('/a')],
    ['es', diskFull(''), diskFull('')],
    ['es', `${diskFull('/a')} `, `${diskFull('/a')} `],
    [
      'es',
      `${VENDOR_HOST} sent an answer larger than 64 kB, which the app did not read.`,
      `${VENDOR_HOST} envió una respuesta de más de 64 kB, que la app no leyó.`,
    ],
    [
      'es',
      `other.host sent an answer larger than 64 kB, which the app did not read.`,
      `other.host sent an answer larger than 64 kB, which the app did not read.`,
    ],
    [
      'es',
      `The update information from ${VENDOR_HOST} is larger than 64 kB, so it was not read.`,
      `La información de actualización de ${VENDOR_HOST} ocupa más de 64 kB, así que no se leyó.`,
    ],
    [
      'es',
      'The disk is full: there is no space left in /home/ana/.local/share/app/projects/p 1/renders. Free some space on it, then try again.',
      'El disco está lleno: no queda espacio en /home/ana/.local/share/app/projects/p 1/renders. Libera espacio en él y vuelve a intentarlo.',
    ],
    // The first entry that matches: the signal's name before the bare number.
    ['es', 'Ended by signal 9 (SIGKILL).', 'Terminado por la señal 9 (SIGKILL).'],
    ['es', 'Ended by signal 64.', 'Terminado por la señal 64.'],
    [
      'es',
      'Claude Code printed nothing for 5 minutes, so the turn was stopped. Try again.',
      'Claude Code no escribió nada durante 5 minutos, así que se detuvo el turno. Inténtalo de nuevo.',
    ],
    [
      'es',
      'ChatGPT printed nothing for 1 minute, so the turn was stopped. Try again.',
      'ChatGPT no escribió nada durante 1 minuto, así que se detuvo el turno. Inténtalo de nuevo.',
    ],
  ])('%s: %j (with a detail)', async (language, text, shown) => {
    await loadLanguage(language);
    expect(translateBackendText(text)).toBe(shown);
  });
});

describe('the language choice', () => {
  it.each([
    ['es', 'es'],
    ['ES', 'en'],
    ['fr', 'en'],
    ['', 'en'],
    [null, 'en'],
  ])('stored %j reads as %s', (stored, language) => {
    if (stored !== null) localStorage.setItem('glimmerdeck-language', stored);
    expect(storedLanguage()).toBe(language);
  });

  it('applies the stored choice at start and counts the change', async () => {
    localStorage.setItem('glimmerdeck-language', 'es');
    const before = languageChanges();
    await applyStoredLanguage();
    expect(currentLanguage()).toBe('es');
    expect(document.documentElement.lang).toBe('es');
    expect(languageChanges()).toBe(before + 1);
  });

  it('stores a choice, loads it and marks the document', async () => {
    await chooseLanguage('es');
    expect(localStorage.getItem('glimmerdeck-language')).toBe('es');
    expect(t('setup')).toBe('Instalación');
    await chooseLanguage('en');
    expect(localStorage.getItem('glimmerdeck-language')).toBe('en');
    expect(document.documentElement.lang).toBe('en');
    expect(t('setup')).toBe('Setup');
  });

  it('reads storage that throws as no choice', () => {
    const original = Object.getOwnPropertyDescriptor(window, 'localStorage')!;
    Object.defineProperty(window, 'localStorage', {
      configurable: true,
      get: () => {
        throw new Error('denied');
      },
    });
    try {
      expect(storedLanguage()).toBe('en');
    } finally {
      Object.defineProperty(window, 'localStorage', original);
    }
  });
});
