// The stored interface language: read at start, written when the user picks one.
import { loadLanguage, normaliseLanguage, type Language } from './translate';
import { readStored, writeStored, LANGUAGE_KEY } from '../storage/storage';

// "es" gives Spanish; any other value, none, or storage that cannot be read gives English.
export const storedLanguage = (): Language => normaliseLanguage(readStored(LANGUAGE_KEY));

// At start: the stored choice is loaded and set on the document; a failure leaves English.
export async function applyStoredLanguage(): Promise<void> {
  const language = storedLanguage();
  try {
    await loadLanguage(language);
    document.documentElement.lang = language;
  } catch {
    // The Spanish chunk could not be fetched: the page is drawn in English.
  }
}

// The user's choice: stored first (so the next start tries it even if loading fails now), then
// loaded and set on the document.
export async function chooseLanguage(code: Language): Promise<void> {
  writeStored(LANGUAGE_KEY, code);
  try {
    await loadLanguage(code);
    document.documentElement.lang = code;
  } catch {
    // Stays in the language it was; the choice is kept for the next start.
  }
}
