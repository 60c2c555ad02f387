import { describe, expect, it } from 'vitest';
import type { SearchEvent } from '@/lib/host';
import { buildFilters, defaultFilterForm } from '@/lib/filters';
import { rowKind, rowKindText, runSellerRefresh, saveListings, loadSavedListings, toCandidate, type RefreshEnd } from '@/lib/sellers';
import type { ResultRow, SearchFilters } from '@/lib/types';
import { release } from './fakeHost';

const built = buildFilters(defaultFilterForm());
const FILTERS = (built.ok ? built.filters : null) as SearchFilters;

function host(nextPage: number) {
  const handlers = new Set<(e: SearchEvent) => void>();
  const calls: Array<{ name: string; args: Record<string, unknown> }> = [];
  return {
    calls,
    emit: (e: SearchEvent) => [...handlers].forEach((h) => h(e)),
    host: {
      invoke(name: string, args: Record<string, unknown>) {
        calls.push({ name, args });
        if (name === 'begin_or_resume_seller_refresh') return Promise.resolve({ nextPage, totalPages: 4, seenCount: 1 });
        if (name === 'start_seller_inventory_search') return Promise.resolve('seller-search-1');
        return Promise.resolve(null);
      },
      listen(_: string, h: (e: SearchEvent) => void) {
        handlers.add(h);
        return () => handlers.delete(h);
      },
    },
  };
}

const held: ResultRow[] = [{ ...release(1, { listing_id: 501, release_id: 11 }), idx: 1 }];
const ev = (event: string, payload: unknown): SearchEvent => ({ search_id: 'seller-search-1', event, payload });

describe('runSellerRefresh', () => {
  it('resumes at the stored page with the rows held, checkpoints each page and completes at the end', async () => {
    const h = host(3);
    const rows: ResultRow[] = [];
    let end: RefreshEnd | null = null;
    await runSellerRefresh(
      h.host,
      { userId: 'u', seller: 'shop', filters: FILTERS, catalogApiUrl: '', authToken: '', rows: held },
      { onStart: () => {}, onRow: (r) => rows.push(r), onProgress: () => {}, onEnd: (e) => (end = e) },
    );
    const start = h.calls.find((c) => c.name === 'start_seller_inventory_search')!;
    expect(start.args.startPage).toBe(3);
    expect(start.args.knownListingIds).toEqual([501]);
    h.emit(ev('item', { idx: 1, card: release(2, { listing_id: 502, unchanged: true }) }));
    h.emit(ev('item', { idx: 2, card: release(3, { listing_id: 503, version_count: 2 }) }));
    h.emit(ev('status', { page: 3, total_pages: 4, page_completed: true, found: 2, processed: 2 }));
    h.emit(ev('done', { reason: 'end_pages', found: 2, processed: 2 }));
    await new Promise((r) => setTimeout(r, 0));
    expect(rows.map(rowKind)).toEqual(['known', 'catalog']);
    expect(h.calls.map((c) => c.name)).toEqual([
      'begin_or_resume_seller_refresh',
      'start_seller_inventory_search',
      'checkpoint_seller_refresh',
      'complete_seller_refresh',
    ]);
    expect(h.calls[2].args).toMatchObject({ nextPage: 4, totalPages: 4, listingIds: [502, 503] });
    expect(end).toEqual({ reason: 'end_pages', message: null });
  });

  it('starts over from page 1 without known listings and does not complete a cancelled refresh', async () => {
    const h = host(1);
    await runSellerRefresh(
      h.host,
      { userId: 'u', seller: 'shop', filters: FILTERS, catalogApiUrl: '', authToken: '', rows: held },
      { onStart: () => {}, onRow: () => {}, onProgress: () => {}, onEnd: () => {} },
    );
    expect(h.calls[1].args).toMatchObject({ startPage: 1, knownListingIds: [] });
    h.emit(ev('done', { reason: 'cancelled', found: 0, processed: 0 }));
    await new Promise((r) => setTimeout(r, 0));
    expect(h.calls.map((c) => c.name)).not.toContain('complete_seller_refresh');
  });
});

describe('saved listings', () => {
  it('keeps one entry per listing, per profile, as the host reads candidates', () => {
    saveListings('p1', [release(1, { listing_id: 9, release_id: 90, lowest_price: 5 }), release(2)]);
    saveListings('p1', [release(3, { listing_id: 9, release_id: 90, lowest_price: 7 })]);
    const list = loadSavedListings('p1');
    expect(list).toHaveLength(1);
    expect(toCandidate(list[0])).toMatchObject({ release_id: 90, listing_id: 9, price: 7 });
    expect(loadSavedListings('p2')).toEqual([]);
  });
});

describe('the counts of the inventory', () => {
  it.each([
    ['known', 0, '0 ya conocidos'],
    ['known', 1, '1 ya conocido'],
    ['listing', 201, '201 solo anuncios'],
    ['listing', 1, '1 solo anuncio'],
    ['catalog', 2, '2 del catálogo'],
    ['listing', 12000, '12.000 solo anuncios'],
  ] as const)('%s × %d: %s', (kind, n, text) => expect(rowKindText(kind, n)).toBe(text));
});
