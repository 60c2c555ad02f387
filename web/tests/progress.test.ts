import { describe, expect, it } from 'vitest';
import { readBandcampProgress } from '@/lib/bandcamp';
import { bandcampCount, fmtTimeLeft, itemCount, progressView, searchCount, sellerCount, type PaceStart } from '@/lib/progress';
import { readProgress } from '@/lib/searchEvents';
import type { RefreshProgress } from '@/lib/sellers';

const MIN = 60_000;
const HOUR = 60 * MIN;

describe('progressView', () => {
  // done of total, the run's first count, the time since it: fraction and time left.
  const cases: Array<[string, number, number, PaceStart | null, number, number, number | null]> = [
    ['no pace yet', 0, 4, null, 0, 0, null],
    ['a quarter, one item in the first seconds: too little to judge', 1, 4, { done: 0, at: 0 }, 1000, 0.25, null],
    ['three items in two seconds: too short to judge', 3, 10, { done: 0, at: 0 }, 2000, 0.3, null],
    ['two items in a minute: too few to judge', 2, 10, { done: 0, at: 0 }, MIN, 0.2, null],
    ['three items in 30 s, seven left', 3, 10, { done: 0, at: 0 }, 30_000, 0.3, 70_000],
    // 15 hours for 50,000: after 600 in 10 minutes, 49,400 left at one a second.
    ['a long remote walk', 600, 50_000, { done: 0, at: 0 }, 10 * MIN, 0.012, 49_400_000],
    // Resumed at 20,000: only this run's 300 in 5 minutes set the pace.
    ['a resumed walk', 20_300, 50_000, { done: 20_000, at: 0 }, 5 * MIN, 0.406, 29_700_000],
    ['more done than the total', 12, 10, { done: 0, at: 0 }, MIN, 1, 0],
  ];
  it.each(cases)('%s', (_, done, total, start, now, fraction, remainingMs) => {
    const v = progressView({ done, total, minDone: 3 }, start, now);
    expect(v.fraction).toBeCloseTo(fraction, 6);
    if (remainingMs === null) expect(v.remainingMs).toBeNull();
    else expect(v.remainingMs).toBeCloseTo(remainingMs, 0);
  });

  it('judges the pace of pages after one page', () => {
    expect(progressView({ done: 1, total: 40, minDone: 1 }, { done: 0, at: 0 }, 100_000).remainingMs).toBeCloseTo(3_900_000, 0);
  });
});

describe('fmtTimeLeft', () => {
  it.each([
    [20_000, 'quedan menos de 1 min'],
    [90_000, 'quedan ~2 min'],
    [59 * MIN, 'quedan ~59 min'],
    [HOUR, 'quedan ~1 h'],
    [3 * HOUR + 20 * MIN, 'quedan ~3 h 20 min'],
    [49_400_000, 'quedan ~13 h 43 min'],
  ])('%d ms: %s', (ms, text) => expect(fmtTimeLeft(ms)).toBe(text));
});

describe('the counts each search reports', () => {
  const status = (payload: Record<string, unknown>) => readProgress(payload);
  const seller = (page: number, pageCompleted: boolean, totalPages: number): RefreshProgress => ({
    page, totalPages, totalItems: null, found: 0, processed: 0, message: null, pageCompleted,
  });
  const done = (c: { done: number; total: number } | null) => (c ? [c.done, c.total] : null);
  it.each([
    ['remote: candidates of the total', done(searchCount('remote', status({ processed: 1, total_items: 4, page: 1, total_pages: 0 }))), [1, 4]],
    ['remote before the first page: no total', done(searchCount('remote', status({ processed: 0, page: 0, total_pages: 1 }))), null],
    ['hybrid: candidates of the total', done(searchCount('hybrid', status({ processed: 7, total_items: 250, page: 1, total_pages: 0 }))), [7, 250]],
    ['hybrid without a total', done(searchCount('hybrid', status({ processed: 7, page: 1, total_pages: 0 }))), null],
    ['hybrid with a total of 0', done(searchCount('hybrid', status({ processed: 0, total_items: 0, page: 1, total_pages: 0 }))), null],
    ['catalogue: never a total', done(searchCount('catalog', status({ processed: 9, page: 1, total_pages: 1 }))), null],
    // The Discogs search counts results, 50 a page, and each row on screen was examined.
    ['Discogs before its first page', done(searchCount('discogs', status({ processed: 0, page: 1, total_pages: 40 }))), [0, 2000]],
    ['Discogs streaming page 1 of 4', done(searchCount('discogs', status({ processed: 0, found: 0, page: 1, total_pages: 4 }), 27)), [27, 200]],
    ['Discogs after page 19', done(searchCount('discogs', status({ processed: 950, page: 19, total_pages: 40 }), 300)), [950, 2000]],
    // The last page counted by its real size once its status has counted it.
    ['Discogs after its only page of 7', done(searchCount('discogs', status({ processed: 7, found: 6, page: 1, total_pages: 1 }), 6)), [7, 7]],
    ['Discogs after its last page of 3', done(searchCount('discogs', status({ processed: 107, found: 40, page: 3, total_pages: 3 }))), [107, 107]],
    ['Discogs with no pages', done(searchCount('discogs', status({ processed: 0, page: 1, total_pages: 0 }))), null],
    ['seller reading page 5', done(sellerCount(seller(5, false, 8))), [4, 8]],
    ['seller after page 5', done(sellerCount(seller(5, true, 8))), [5, 8]],
    ['saved listings', done(itemCount(2, 4)), [2, 4]],
    ['Bandcamp discovering', done(bandcampCount(readBandcampProgress({ phase: 'discovering', discovered: 60, available: 900 }, null))), [60, 900]],
    ['Bandcamp processing', done(bandcampCount(readBandcampProgress({ phase: 'processing', processed: 12, discovered: 60, available: 900 }, null))), [12, 60]],
    ['Bandcamp not started', done(bandcampCount(readBandcampProgress({ message: 'Pausa' }, null))), null],
  ])('%s', (_, got, want) => expect(got).toEqual(want));

  it('keeps the total of a run through a status line without it', () => {
    const before = readProgress({ processed: 3, total_items: 40 });
    expect(readProgress({ processed: 4, message: 'Renovando la sesion sin detener la busqueda...' }, before).totalItems).toBe(40);
  });
});
