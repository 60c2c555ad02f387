import { describe, expect, it } from 'vitest';
import { endText, savedCountText } from '@/lib/texts';

describe('end text', () => {
  it.each([
    [null, 'Se recorrieron todas las páginas de resultados de Discogs. 59 encontrados, 60 examinados.'],
    [0, 'Se recorrieron todas las páginas de resultados de Discogs. 59 encontrados, 60 examinados.'],
    [1, 'Se recorrieron todas las páginas de resultados de Discogs. 59 encontrados, 60 examinados. 1 disco no se pudo comprobar.'],
    [3, 'Se recorrieron todas las páginas de resultados de Discogs. 59 encontrados, 60 examinados. 3 discos no se pudieron comprobar.'],
  ])('says apart the releases that could not be checked (%s)', (unchecked, text) => {
    expect(endText({ reason: 'end_pages', message: null, found: 59, processed: 60, unchecked })).toBe(text);
  });

  it('counts a saved search as "Ver" shows it, pending releases apart', () => {
    expect(savedCountText(36, 24)).toBe('36 resultados · 24 pendientes');
    expect(savedCountText(1, 0)).toBe('1 resultado');
    expect(savedCountText(0, 1, false)).toBe('0 · 1 pendiente');
  });
});
