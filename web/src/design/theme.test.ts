// The theme from the stored choice and the system's colour scheme, and its following of the
// system while the page runs.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { chooseTheme, startTheme, storedTheme, themeFor } from './theme';

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

// A stand-in for the system's colour-scheme query whose answer the test changes.
function fakeSystem(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  };
  vi.spyOn(window, 'matchMedia').mockImplementation(() => query as unknown as MediaQueryList);
  return {
    set(value: boolean) {
      dark = value;
      for (const fn of listeners) fn();
    },
    listeners,
  };
}

describe('the theme', () => {
  it.each([
    ['light', false, 'light'],
    ['light', true, 'light'],
    ['dark', false, 'dark'],
    ['Dark', true, 'dark'],
    ['Dark', false, 'light'],
    ['', true, 'dark'],
    [null, false, 'light'],
    ['auto', true, 'dark'],
  ])('stored %j with a dark system %s gives %s', (stored, dark, theme) => {
    if (stored !== null) localStorage.setItem('glimmerdeck-theme', stored);
    expect(themeFor(storedTheme(), dark)).toBe(theme);
  });

  it('follows the system while auto, and reads the stored choice again on every change', () => {
    const system = fakeSystem(false);
    const stop = startTheme();
    expect(document.documentElement.dataset.theme).toBe('light');
    system.set(true);
    expect(document.documentElement.dataset.theme).toBe('dark');
    chooseTheme('light');
    expect(localStorage.getItem('glimmerdeck-theme')).toBe('light');
    expect(document.documentElement.dataset.theme).toBe('light');
    system.set(true);
    expect(document.documentElement.dataset.theme).toBe('light');
    stop();
    expect(system.listeners.size).toBe(0);
  });

  it('still applies a choice when storage cannot be used, and reads no choice from it', () => {
    fakeSystem(true);
    const original = Object.getOwnPropertyDescriptor(window, 'localStorage')!;
    Object.defineProperty(window, 'localStorage', {
      configurable: true,
      get: () => {
        throw new Error('denied');
      },
    });
    try {
      expect(storedTheme()).toBe('auto');
      chooseTheme('light');
      expect(document.documentElement.dataset.theme).toBe('light');
    } finally {
      Object.defineProperty(window, 'localStorage', original);
    }
  });
});
