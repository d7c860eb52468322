import { describe, expect, it } from 'vitest';
import { getTexts } from './texts';

describe('getTexts', () => {
  it('has the same 173 keys in both tables, none empty', () => {
    const en = getTexts('en');
    const es = getTexts('es');
    expect(Object.keys(en)).toHaveLength(279);
    expect(Object.keys(es).sort()).toEqual(Object.keys(en).sort());
    for (const table of [en, es]) for (const v of Object.values(table)) expect(v.trim()).not.toBe('');
  });

  it.each([['fr'], [''], [undefined], [null], ['EN'], ['toString']])(
    'falls back to English for %j',
    (lang) => {
      expect(getTexts(lang as string | undefined)).toBe(getTexts('en'));
    },
  );

  it('returns Spanish for "es"', () => {
    expect(getTexts('es').addTorrent).toBe('Agregar Torrent');
    expect(getTexts('en').addTorrent).toBe('Add Torrent');
  });
});
