// The theme: the stored choice (light, dark or auto) and the system's colour scheme give the
// document element's data-theme, "dark" or "light".
import { readStored, writeStored, THEME_KEY } from '../storage/storage';

export type ThemeChoice = 'light' | 'dark' | 'auto';

const DARK_QUERY = '(prefers-color-scheme: dark)';

// "light" and "dark" as stored; any other value, or none, is auto.
export function storedTheme(): ThemeChoice {
  const value = readStored(THEME_KEY);
  return value === 'light' || value === 'dark' ? value : 'auto';
}

function systemPrefersDark(): boolean {
  try {
    return window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

export function themeFor(choice: ThemeChoice, systemDark: boolean): 'light' | 'dark' {
  return choice === 'dark' || (choice === 'auto' && systemDark) ? 'dark' : 'light';
}

export function applyTheme(choice: ThemeChoice = storedTheme()): void {
  document.documentElement.dataset.theme = themeFor(choice, systemPrefersDark());
}

// Stores the user's choice and applies it at once (also when storage refuses it).
export function chooseTheme(choice: ThemeChoice): void {
  writeStored(THEME_KEY, choice);
  applyTheme(choice);
}

// Applies the theme and follows the system's colour scheme from then on: every change reads the
// stored choice again.
export function startTheme(): () => void {
  applyTheme();
  let query: MediaQueryList;
  try {
    query = window.matchMedia(DARK_QUERY);
  } catch {
    return () => {};
  }
  const onChange = () => applyTheme();
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}
