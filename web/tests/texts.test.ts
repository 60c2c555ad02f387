import { describe, expect, it } from 'vitest';
import { bandcampProgressText, priceText, toBandcampRelease } from '@/lib/bandcamp';
import { refreshProgressText } from '@/lib/sellers';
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

describe("the page's own words for the host's statuses", () => {
  const none = { message: null, page: null, totalPages: null, found: null, processed: null, totalItems: null };
  it.each([
    ['catalogue connecting', { ...none, message: 'Conectando con discogs_catalog...', page: 0, totalPages: 1, found: 0, processed: 0 }, 'Conectando con el catálogo local…'],
    ['catalogue filtering', { ...none, message: 'Ejecutando filtros estructurales sobre discogs_catalog...', page: 0, totalPages: 1, found: 0, processed: 0 }, 'Aplicando los filtros en el catálogo local…'],
    ['catalogue rows', { ...none, message: 'Catalogo local · lote 3 · encontrados 520', page: 3, totalPages: 0, found: 520, processed: 520 }, 'lote 3 · examinados 520 · encontrados 520'],
    ['hybrid connecting', { ...none, message: 'Conectando con discogs_catalog para prefiltrar...', page: 0, totalPages: 1, found: 0, processed: 0 }, 'Conectando con el catálogo local para prefiltrar…'],
    ['hybrid batch', { ...none, message: 'Catalogo local listo. Lote 2 recibido; ahora se refrescan detalles live.', page: 2, totalPages: 0, found: 4, processed: 250 }, 'lote 2 recibido · examinados 250 · encontrados 4'],
    ['hybrid skipped', { ...none, message: 'Hibrido · Discogs no devolvio 8: HTTP 404. Se sigue con el resto.', page: 1, totalPages: 0, found: 1, processed: 3, totalItems: 6 }, 'lote 1 · examinados 3 de 6 · encontrados 1'],
    ['remote start', { ...none, message: 'Consultando candidatos en el catalogo remoto...', page: 0, totalPages: 1, found: 0, processed: 0 }, 'Pidiendo candidatos al catálogo remoto…'],
    ['remote renewal', { ...none, message: 'Renovando la sesion sin detener la busqueda...', page: 4, totalPages: 0, found: 2, processed: 70 }, 'Renovando la sesión sin detener la búsqueda…'],
    ['remote tested', { ...none, message: 'Hibrido remoto · procesados 26 de 4000 · encontrados 13', page: 1, totalPages: 0, found: 13, processed: 26, totalItems: 4000 }, 'lote 1 · examinados 26 de 4000 · encontrados 13'],
    ['Discogs page', { ...none, page: 2, totalPages: 3, found: 7, processed: 100 }, 'página 2 de 3 · examinados 100 · encontrados 7'],
  ])('%s', (_, p, text) => {
    expect(progressText(p)).toBe(text);
  });

  const bc = { phase: '', message: '', available: null, discovered: null, processed: null, pending: null, errors: null };
  it.each([
    ['discovery', { ...bc, phase: 'discovering', message: '30 releases descubiertos de 120 disponibles', available: 120, discovered: 30, processed: 0, errors: 0 }, '30 de 120 discos descubiertos'],
    ['pages', { ...bc, phase: 'processing', message: 'Procesados 4 de 30 releases', available: 120, discovered: 30, processed: 4, pending: 26, errors: 0 }, '4 de 30 discos procesados · 26 pendientes'],
    ['pages with errors', { ...bc, phase: 'processing', message: 'Procesados 1200 de 3000 releases', discovered: 3000, processed: 1200, pending: 1800, errors: 2 }, '1200 de 3000 discos procesados · 1800 pendientes · 2 con error'],
    ['a retry', { ...bc, phase: 'discovering', message: 'Fallo consultando Bandcamp, reintentando en 10s...', available: 120, discovered: 30 }, 'Bandcamp no respondió bien; se vuelve a intentar en 10 s.'],
    ['a rate limit', { ...bc, phase: 'discovering', message: 'Bandcamp limitó la tasa de peticiones, reintentando en 60s...' }, 'Bandcamp pide ir más despacio; se vuelve a intentar en 60 s.'],
  ])('Bandcamp %s', (_, p, text) => {
    expect(bandcampProgressText(p)).toBe(text);
  });

  const nb = '\u00a0';
  it.each([
    [7.5, 'EUR', `7,50${nb}€`],
    [12, 'USD', `12,00${nb}US$`],
    [1234.5, 'GBP', `1234,50${nb}GBP`],
    [0.99, 'JPY', `0,99${nb}JPY`],
    [7.5, '', '7,50'],
    [7.5, 'euros', `7,50 euros`],
  ])('price %s %s', (price, currency, text) => {
    const r = { ...toBandcampRelease({}), price, currency };
    expect(priceText(r)).toBe(text);
  });
});

describe("a seller's refresh in the page's words", () => {
  const at = { page: 3, totalPages: 9, totalItems: 800, found: 20, processed: 200, pageCompleted: false };
  it.each([
    ['figures', { ...at, message: null }, 'Página 3 de 9 · examinados 200 · encontrados 20'],
    ['a page tried again', { ...at, message: 'Pagina 3: Discogs no respondio (timeout) Reintento 2 automatico en 15 segundos...' }, {
      lead: 'No se pudo leer la página 3 del inventario; se vuelve a intentar en 15 s.',
      detail: 'Pagina 3: Discogs no respondio (timeout) Reintento 2 automatico en 15 segundos...',
    }],
  ])('%s', (_, p, text) => {
    expect(refreshProgressText(p)).toEqual(text);
  });
});
