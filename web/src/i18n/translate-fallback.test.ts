// A Spanish dictionary that lacks some keys: those keys answer the English text (with its
// parameters filled in), the keys it has still answer in Spanish, and a key neither has answers
// itself.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TextKey } from './en';
import { loadLanguage, translate } from './translate';

const MISSING = ['setup', 'setupFound', 'deleteVideoBody'];

vi.mock('./es', async (importOriginal) => {
  const real = await importOriginal<typeof import('./es')>();
  const partial = Object.fromEntries(Object.entries(real.default).filter(([key]) => !MISSING.includes(key)));
  return { ...real, default: partial };
});

afterEach(() => loadLanguage('en'));

describe('a key missing from the Spanish dictionary', () => {
  it.each([
    ['setup', undefined, 'Setup'],
    ['setupFound', { version: '0.8.170' }, 'Found 0.8.170'],
    ['deleteVideoBody', { title: 'Nuevo video' }, 'Delete "Nuevo video"? Its files and exports are removed too.'],
    // Keys the dictionary still has stay Spanish.
    ['templates', undefined, 'Plantillas'],
    // Neither dictionary has it: the key itself.
    ['noSuchKey', undefined, 'noSuchKey'],
  ])('%s answers %j', async (key, params, text) => {
    await loadLanguage('es');
    expect(translate(key as TextKey, params)).toBe(text);
  });
});
