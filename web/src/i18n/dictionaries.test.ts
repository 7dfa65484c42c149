// The dictionaries' integrity: both languages have the same keys and parameters, the Spanish
// texts that are fixed word for word are exactly those, and the native texts the Spanish table
// translates are the texts the native side sends, checked against its sources.
import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { sourceFiles, sourceTexts } from '../testing/nativeSources';
import { DETAIL, isSentence, sentencesOf } from '../testing/nativeSentences';
import english, * as en from './en';
import spanish, * as es from './es';
import { loadLanguage, translateBackendText } from './translate';
import { VENDOR_HOST, VENDOR_KEY_PREFIX } from './vendor';

const fill = (text: string) => text.replaceAll('{host}', VENDOR_HOST).replaceAll('{prefix}', VENDOR_KEY_PREFIX);
const tokens = (text: string) => [...text.matchAll(/\{[A-Za-z0-9_]+\}/g)].map((m) => m[0]).sort();

// Spanish interface texts whose wording is fixed.
const fixedSpanish: [string, string][] = [
  ['setup', 'Instalación'],
  ['version', 'Versión {version}'],
  ['removeItem', 'Quitar {name}'],
  ['deleteItem', 'Eliminar {name}'],
  ['chatAgentMissing', '{agent} no está instalado. Abre Instalación.'],
  ['renderFailed', 'No se pudo guardar el video. {message}'],
  ['setupFound', 'Encontrado: {version}'],
  ['setupFfmpegMissing', 'No encontrado. Instálalo con: {hint}'],
  ['setupEngineSize', 'Glimmerdeck Core {version}, unos 300 MB con su renderizador'],
  ['deleteVideoBody', '¿Eliminar «{title}»? También se borran sus archivos y exportaciones.'],
  ['themeAuto', 'Automático'],
  ['modelDefault', 'Predeterminado'],
  ['updateAvailable', 'Glimmerdeck {version} está disponible.'],
  ['sfxPlayFailed', 'No se pudo reproducir {name}.'],
  ['sfxLoadFailed', 'No se pudo cargar {name}. Revisa tu conexión.'],
  ['sfxDownloading', 'Descargando… {percent}% ({done} de {total})'],
  ['sfxComplete', '{count} efectos de sonido en tu computadora.'],
  ['sfxPartial', '{done} de {total} descargados.'],
  ['sfxToDownload', '{count} efectos de sonido, {total} para descargar una sola vez.'],
  ['sfxAll', 'Todas'],
  ['accountNoNarration', 'Tu plan {plan} no incluye narración.'],
  ['accountRenews', 'se renueva el {date}'],
  ['accountMinutesOf', '{left} de {total}'],
  ['accountConnectedKey', 'Conectada con la clave {key}'],
  ['accountHaveKeyHint', 'Pega una de {host}, en la configuración de tu cuenta.'],
  ['narrationMinutes', 'Quedan unos {minutes} minutos de narración'],
  ['narrationOneMinute', 'Queda alrededor de 1 minuto de narración'],
];

// Spanish native texts whose wording is fixed.
const fixedNative: [string, string][] = [
  ['New video', 'Nuevo video'],
  ['Stopped.', 'Detenido.'],
  ['Made sure it plays well', 'Comprobó que se reproduce bien'],
  ['Getting ready', 'Preparando'],
  ['Finishing', 'Terminando'],
  ['Installing the video engine', 'Instalando el motor de video'],
  ['Face mites', 'Ácaros de la cara'],
  ['There is nothing to render yet. Describe a video first.', 'Todavía no hay nada que guardar. Primero describe un video.'],
  ['Render the video first.', 'Primero guarda el video para publicar.'],
  ['The render stopped without saying why.', 'La exportación se detuvo sin indicar el motivo.'],
  ['This project is already working. Wait for it or stop it.', 'Este proyecto ya está trabajando. Espera a que termine o detenlo.'],
  [
    'The video engine is not installed. Open Setup to install it.',
    'El motor de video no está instalado. Abre Instalación para instalarlo.',
  ],
  ['That does not look like a Glimmerdeck key. It starts with {prefix}.', 'Esa no parece una clave de Glimmerdeck. Empieza con {prefix}.'],
  [
    '{host} took too long to answer. Check your connection and try again.',
    '{host} tardó demasiado en responder. Revisa tu conexión e inténtalo de nuevo.',
  ],
];

const categories: [string, string][] = [
  ['Camera', 'Cámara'],
  ['Custom', 'Personalizados'],
  ['Impacts', 'Impactos'],
  ['Interface', 'Interfaz'],
  ['Other', 'Otros'],
  ['Risers', 'Subidas'],
  ['Typing', 'Tecleo'],
  ['Whooshes', 'Barridos'],
  ['Writing', 'Escritura'],
];

// Every fixed text the native side sends that the page translates ({host} and {prefix} stand
// for the vendor's values).
const nativeTexts: string[] = [
  'New video',
  'Stopped.',
  'This reply was saved later than the turn ended: another Glimmerdeck window kept your projects busy at the time.',
  "Your last video was finished while another Glimmerdeck window kept your projects busy. It is in the project's renders folder and is now recorded as the last render.",
  'Made sure it plays well',
  'Took a peek at the video',
  'Recorded the voice',
  'Picked a voice',
  'Added a sound effect',
  'Looked through the sound effects',
  'Worked on your video',
  'Built your video',
  'Updated your video',
  'Checked how it looks',
  'Looked over your video',
  'Looked around your project',
  'Planned your video',
  'Getting ready',
  'Drawing frames',
  'Encoding video',
  'Finishing',
  'Rendering',
  'Tried to reconnect to ChatGPT',
  'Tried to reconnect to Claude',
  'Claude could not reach its service. Check your internet connection and that Claude Code is signed in (run `claude` in a terminal), then try again.',
  'Claude Code is not signed in. Open a terminal, run `claude` and sign in, then try again.',
  'ChatGPT is not signed in. Open a terminal, run `codex login` and sign in, then try again.',
  'Installing the video engine',
  'Downloading the renderer',
  'ChatGPT could not reach its service. Check your internet connection and that ChatGPT is signed in (run `codex login` in a terminal).',
  'There are no custom sound effects.',
  'Face mites',
  'An illustrated science explainer with a narrated voice, word by word captions and scene changes on every sentence.',
  'Outspend your competitors',
  'A narrated explainer about the LTV to CAC ratio, with bar charts, timelines and a cost curve drawn on every sentence, and word by word captions.',
  'Find 100 users',
  'A counter fills a crowd of 100 people, then a slot machine spins through the social networks and lands on Reddit.',
  'App store launch',
  'A 3D iPhone turns once while App Store and Google Play cards pop in at its sides.',
  'Three paths',
  'A diagram that goes from idea to build to launch, then splits into three paths, with the camera gliding over it.',
  'Space pullback',
  'The camera pulls back from a stick figure into a sky of galaxies, a ringed planet and shooting stars.',
  'Jury of Claudes',
  'A 3D courtroom fills with twelve Claude jurors while the camera pulls back, with word by word captions.',
  'World idea',
  'A turning Earth, a light bulb that switches on and a laptop and iPhone that show your app.',
  'Every rep adds up',
  'A fitness app ad where one rep grows into sets, a streak, a year of workouts and a brand card, with its soundtrack.',
  'This project is already busy. Wait for it to finish or stop it.',
  'This project is already working. Wait for it or stop it.',
  'Write what the video should be about.',
  'There is nothing to render yet. Describe a video first.',
  'The video engine is not installed. Open Setup to install it.',
  'Render the video first.',
  'The render stopped without saying why.',
  'The video engine was stopped before it finished the video.',
  'The video engine ended without making the video.',
  'The agent stopped with an error.',
  'The agent reported an error.',
  'Could not reach {host}. Check your internet connection.',
  'Could not reach {host}. Check your connection and try again.',
  '{host} took too long to answer. Check your connection and try again.',
  'That does not look like a Glimmerdeck key. It starts with {prefix}.',
  'Connect your Glimmerdeck account first.',
  'Could not reach {host} to check for updates.',
  'The update information from {host} could not be read.',
  'Could not reach {host} to load the sound effects.',
  'The sound effects list from {host} could not be read.',
  'The sound effects are already downloading.',
  'The sound effects status could not be read back.',
  'The text holds a character that cannot be read, such as half of an emoji. Remove it and try again.',
  'That template does not exist.',
  'That project no longer exists.',
  'Unknown agent.',
  'A setting holds a NUL character, so nothing was saved. Choose that setting again.',
  "This video's chat is full, so it cannot take another message. Start a new video to go on.",
  'This message is too long to keep in the chat. Shorten it and send it again.',
  'The e-mail address of that account is too long to keep. Connect with your key in Settings instead.',
  "The list of your own sounds, sfx-custom/manifest.json in Glimmerdeck's data folder, cannot be read, so nothing was changed. Repair that file, or move it away to start a new list; the sound files beside it are kept.",
  "The list of your own sounds, sfx-custom/manifest.json in Glimmerdeck's data folder, cannot be read, so your sounds cannot be shown. Repair that file, or move it away to start a new list; the sound files beside it are kept.",
  // With details, named as {tokens}.
  '{host} sent an answer the app could not read.',
  '{host} answered with an error ({status}). Try again in a moment.',
  '{host} sent an answer larger than {size}, which the app did not read.',
  'The update information from {host} is larger than {size}, so it was not read.',
  '{agent} stopped unexpectedly.',
  '{agent} is not installed or could not start. Open Setup to check it.',
  '{agent} printed nothing for {count} minutes, so the turn was stopped. Try again.',
  '{agent} printed nothing for 1 minute, so the turn was stopped. Try again.',
  '{agent} printed nothing for {count} seconds, so the turn was stopped. Try again.',
  '{agent} printed nothing for {time}, so the turn was stopped. Try again.',
  '{path} is not a file.',
  'Ended by signal {number} (SIG{name}).',
  'Ended by signal {number}.',
  'The report was not accepted ({status}).',
  'Could not add the sounds: {why}.',
  'Another Glimmerdeck window is busy with your projects and did not finish in time, so nothing was changed. Try again in a moment.',
  'Another Glimmerdeck window is busy with your own sounds and did not finish in time, so nothing was changed. Try again in a moment.',
  "The lock file {name} in Glimmerdeck's data folder cannot be opened, so nothing was changed. Move away what stands at that name, or make it yours to write, then try again.",
  "The lock file {name} in Glimmerdeck's data folder cannot be opened, so nothing was changed: {error}.",
  "Glimmerdeck's data folder is on a read-only disk, so nothing was changed. Make the disk writable, then try again.",
  "The disk that holds Glimmerdeck's data folder is full, so nothing was changed. Free some space on it, then try again.",
  "You have used up your disk quota, so nothing was changed in Glimmerdeck's data folder. Free some space, then try again.",
  'Glimmerdeck has too many files open, so nothing was changed. Wait for its agent turns and renders to finish, or restart Glimmerdeck, then try again.',
  'The computer has too many files open, so nothing was changed. Close some programs, then try again.',
  '{name} arrived incomplete. Try again.',
  'Could not download {name}. Check your connection and try again.',
  'The download of {name} was interrupted. Try again.',
  'The disk is full. Free some space on it, then try again.',
  'The disk is full: there is no space left in {folder}. Free some space on it, then try again.',
].map(fill);

describe('the interface dictionaries', () => {
  it('have the same 170 keys in both languages', () => {
    expect(Object.keys(english)).toHaveLength(170);
    expect(Object.keys(spanish).sort()).toEqual(Object.keys(english).sort());
  });

  it('give every key the same parameters in both languages', () => {
    for (const key of Object.keys(english) as (keyof typeof english)[]) expect(tokens(spanish[key]), key).toEqual(tokens(english[key]));
  });

  it('hold the fixed Spanish texts character for character', () => {
    for (const [key, text] of fixedSpanish) expect(spanish[key as keyof typeof spanish], key).toBe(fill(text));
  });

  it('write the vendor host into the texts that name it', () => {
    expect(english.accountHaveKeyHint).toBe(`Paste one from ${VENDOR_HOST}, in your account settings.`);
    expect(spanish.accountHaveKeyHint).toBe(`Pega una de ${VENDOR_HOST}, en la configuración de tu cuenta.`);
  });
});

describe('the native-text tables', () => {
  it('are empty in English', () => {
    expect(en.backendStrings).toEqual({});
    expect(en.sfxCategories).toEqual({});
  });

  it('translate exactly the native texts in Spanish', () => {
    expect(Object.keys(es.backendStrings).sort()).toEqual([...nativeTexts].sort());
    expect(nativeTexts).toHaveLength(110);
  });

  it('hold the fixed Spanish native texts and all nine category names', () => {
    for (const [text, spanishText] of fixedNative) expect(es.backendStrings[fill(text)], text).toBe(fill(spanishText));
    expect(Object.entries(es.sfxCategories)).toEqual(categories);
  });
});

// --- against the native sources ---

const nativeText = [...sourceTexts('src'), ...sourceTexts('templates', /\.(json|html|cpp|h)$/)]
  .join('\n')
  // Adjacent C++ literals are one text: "a " "b" is "a b".
  .replace(/"\s*\n\s*"/g, '');

// The C++ string literals, as the texts they hold, and the texts formed from one literal with
// the vendor's host put in its place: fmt("... {} ...", kVendorHost).
const unescape = (literal: string) => literal.replace(/\\(["\\])/g, '$1');
const literals = new Set([
  ...[...nativeText.matchAll(/"((?:[^"\\\n]|\\.)*)"/g)].map((m) => unescape(m[1])),
  ...[...nativeText.matchAll(/fmt\(\s*"((?:[^"\\\n]|\\.)*)"\s*,\s*kVendorHost\s*\)/g)].map((m) =>
    unescape(m[1]).replace('{}', VENDOR_HOST),
  ),
]);

// The texts the native side builds: its literals, and the texts made around them (fmt, +),
// each value that is not the vendor's written as DETAIL.
const builtTexts = sourceFiles('src').flatMap((file) => sentencesOf(readFileSync(file, 'utf8'), VENDOR_HOST, VENDOR_KEY_PREFIX));
const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const builtPatterns = [...new Set(builtTexts.map((text) => text.replace(/^\n+|\n+$/g, '')))]
  .filter((text) => text.includes(DETAIL))
  .map((text) => new RegExp(`^${text.split(DETAIL).map(escapeRegExp).join('.+')}$`, 's'));

// A text is sent when it is one literal, or when the literal pieces around the vendor's values
// are literals (the values come from the shared vendor file). An entry with details ({path}) is
// sent when a text the native side builds reads as it does with some value in each detail.
function sentNatively(text: string): boolean {
  if (literals.has(text)) return true;
  if (/\{[A-Za-z0-9_]+\}/.test(text)) {
    const sample = text.replace(/\{[A-Za-z0-9_]+\}/g, 'x');
    return builtPatterns.some((pattern) => pattern.test(sample));
  }
  const pieces = text.split(new RegExp(`${VENDOR_HOST}|${VENDOR_KEY_PREFIX}`)).filter((p) => p !== '');
  return pieces.length > 1 || text !== pieces[0] ? pieces.every((p) => literals.has(p)) : false;
}

// Native texts whose sending code is still being built; each leaves the list once it is there.
const waitingForNative = new Set<string>([]);

// Whole sentences in the native sources that reach the user in English on purpose: messages of
// commands the page never calls, texts not meant for the page, and the application menu; and
// the native dialogs that have their own Spanish: the confirmation of a sign-in link, and the
// message that the page keeps stopping, shown while no page can answer.
const staysEnglish = new Set([
  'A project needs a name.',
  'Describe a video, watch it get made, export an MP4.',
  'No path was given to reveal.',
  'That project id is not valid.',
  'The file could not be read.',
  'The preview is busy.',
  'The preview runtime is missing. Run npm run build:runtime.',
  'Use the attached files in the video.',
  'The request head is too large.',
  'You are running inside the Glimmerdeck desktop app. Follow CLAUDE.md (or AGENTS.md) in the current folder exactly: it is the authoring guide for this project.',
  `Connect the Glimmerdeck account with the key ${DETAIL}?`,
  `Connect the Glimmerdeck account ${DETAIL} (key ${DETAIL})?`,
  'It stopped several times in a few minutes, so it is not loaded again. Restart Glimmerdeck.',
  'Se ha detenido varias veces en pocos minutos, así que ya no se vuelve a cargar. Reinicia Glimmerdeck.',
]);

// The whole sentences the native side sends, found in its code: literals and texts built around
// them whose first line reads as a sentence (see isSentence), the application's name in front
// of the menu's texts left out.
const sentSentences = new Set(
  builtTexts
    .map((text) => text.replace(/^\n+|\n+$/g, ''))
    .filter((text) => isSentence(text, VENDOR_HOST) && !text.startsWith('Glimmerdeck: ')),
);

describe('the Spanish native table against the native sources', () => {
  it('translates only texts the native side sends (or will send, as listed)', () => {
    for (const text of nativeTexts) {
      if (waitingForNative.has(text)) expect(sentNatively(text), `${text} is sent now: take it off the waiting list`).toBe(false);
      else expect(sentNatively(text), `${text} is not in the native sources`).toBe(true);
    }
  });

  it('has an entry for every whole sentence the native side sends', async () => {
    expect(sentSentences.size).toBeGreaterThan(50);
    await loadLanguage('es');
    try {
      // A detail (DETAIL, a path or a size) is only translated by an entry that names it as a
      // {token}; an entry of the exact text does not reach it, unless the detail is the
      // vendor's host that a constant's {} is filled with.
      const translated = (sentence: string, detail: string) => {
        const text = sentence.replaceAll(DETAIL, detail);
        return translateBackendText(text) !== text;
      };
      const missing = [...sentSentences].filter((s) => !staysEnglish.has(s) && !translated(s, '/x/y') && !translated(s, VENDOR_HOST));
      expect(missing, 'sentences without Spanish').toEqual([]);
    } finally {
      await loadLanguage('en');
    }
  });

  it('keeps in English only sentences the native side still sends', () => {
    for (const sentence of staysEnglish) expect(sentSentences.has(sentence), sentence).toBe(true);
  });
});
