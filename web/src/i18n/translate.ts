// The current language: interface texts by key, whole-text translation of native texts, and the
// loading of a language's module (Spanish is a chunk of its own, fetched on first use).
import english, { backendStrings as englishNative, sfxCategories as englishCategories, type TextKey } from './en';

export type Language = 'en' | 'es';

interface LanguageModule {
  default: Readonly<Record<string, string>>;
  backendStrings: Readonly<Record<string, string>>;
  sfxCategories: Readonly<Record<string, string>>;
}

// Maps, so that a look-up never answers an inherited object member ("constructor", "__proto__").
const englishTexts = new Map(Object.entries(english));
let texts = englishTexts;
let nativeTexts = new Map<string, string>();
let nativePatterns: NativePattern[] = [];
let current: Language = 'en';
let changes = 0;
const subscribers = new Set<() => void>();

const TOKEN = /\{([A-Za-z0-9_]+)\}/g;

export type Params = Readonly<Record<string, string | number | null | undefined>>;

// A native-text entry whose English names a detail as a {token} (a path, a size): the token
// stands for any text there, and the translation gets the same detail in its own {token}.
interface NativePattern {
  english: RegExp;
  names: string[];
  text: string;
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function nativePattern(english: string, text: string): NativePattern | null {
  const names = [...english.matchAll(TOKEN)].map((m) => m[1]);
  if (names.length === 0) return null;
  const pieces = english.split(TOKEN).filter((_, i) => i % 2 === 0);
  return { english: new RegExp(`^${pieces.map(escapeRegExp).join('([\\s\\S]+?)')}$`), names, text };
}

function fromPattern(pattern: NativePattern, text: string): string | undefined {
  const found = pattern.english.exec(text);
  if (!found) return undefined;
  const details = new Map(pattern.names.map((name, i) => [name, found[i + 1]]));
  return pattern.text.replace(TOKEN, (token, name: string) => details.get(name) ?? token);
}

// The current text for `key`, else the English one, else the key itself. With params, every
// {name} token whose parameter is defined is replaced by the parameter's text form.
export function translate(key: TextKey, params?: Params): string {
  const text = texts.get(key) ?? englishTexts.get(key) ?? key;
  if (!params) return text;
  return text.replace(TOKEN, (token, name: string) =>
    Object.hasOwn(params, name) && params[name] !== undefined ? String(params[name]) : token,
  );
}

// The current language's text for exactly this native text (no trimming, same case), else for
// the first entry with details that the whole text matches, else the text itself.
export function translateBackendText(text: string): string {
  const exact = nativeTexts.get(text);
  if (exact !== undefined) return exact;
  for (const pattern of nativePatterns) {
    const translated = fromPattern(pattern, text);
    if (translated !== undefined) return translated;
  }
  return text;
}

export const currentLanguage = (): Language => current;

// How many times the language has been loaded; parts that show text redraw when it changes.
export const languageChanges = () => changes;

export function subscribeLanguage(listener: () => void): () => void {
  subscribers.add(listener);
  return () => subscribers.delete(listener);
}

export function normaliseLanguage(code: unknown): Language {
  return code === 'es' ? 'es' : 'en';
}

async function languageModule(code: Language): Promise<LanguageModule> {
  if (code === 'es') return import('./es');
  return { default: english, backendStrings: englishNative, sfxCategories: englishCategories };
}

// Makes `code` the current language; a failed fetch of its module rejects and changes nothing.
export async function loadLanguage(code: string): Promise<void> {
  const language = normaliseLanguage(code);
  const module = await languageModule(language);
  texts = new Map(Object.entries(module.default));
  // A category name wins over a native text with the same English key.
  nativeTexts = new Map([...Object.entries(module.backendStrings), ...Object.entries(module.sfxCategories)]);
  nativePatterns = Object.entries(module.backendStrings).flatMap(([english, text]) => nativePattern(english, text) ?? []);
  current = language;
  changes += 1;
  for (const listener of [...subscribers]) listener();
}
