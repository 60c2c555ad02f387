import { describe, expect, it } from 'vitest';
import { endText, progressText, savedCountText } from '@/lib/texts';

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

describe('progress text', () => {
  const status = { message: null, page: 1, totalPages: 3, found: 0, processed: 0, totalItems: null };
  it.each([
    // The Discogs search counts only after each page of 50 results.
    [status, 19, 'página 1 de 3 · examinados 19 · encontrados 19'],
    [{ ...status, found: 20, processed: 50 }, 19, 'página 1 de 3 · examinados 50 · encontrados 20'],
    [{ ...status, found: 3, processed: 5 }, 0, 'página 1 de 3 · examinados 5 · encontrados 3'],
  ])('never says less than the rows on screen (%o, %i rows)', (p, rows, text) => {
    expect(progressText(p, rows)).toBe(text);
  });
});
