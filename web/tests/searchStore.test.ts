import { describe, expect, it, vi } from 'vitest';
import type { SearchEvent } from '@/lib/host';
import { createSearchStore } from '@/lib/searchStore';
import { RENEWAL_MESSAGE } from '@/lib/remoteSession';
import { defaultFilterForm, buildFilters } from '@/lib/filters';
import type { SearchFilters } from '@/lib/types';
import { release } from './fakeHost';

const built = buildFilters(defaultFilterForm());
const FILTERS = (built.ok ? built.filters : null) as SearchFilters;

// A scripted host: the start reply is released by the test, so events can arrive before it.
function harness(sessionToken?: () => string, replies: Record<string, unknown> = {}) {
  const handlers = new Set<(e: SearchEvent) => void>();
  const calls: Array<{ name: string; args: Record<string, unknown> }> = [];
  const queued: Array<() => void> = [];
  let resolveStart: (id: string) => void = () => {};
  let rejectStart: (e: unknown) => void = () => {};
  let cancelReply: () => Promise<unknown> = () => Promise.resolve(null);
  const store = createSearchStore({
    invoke(name, args) {
      calls.push({ name, args });
      if (name.startsWith('start_')) {
        return new Promise((res, rej) => {
          resolveStart = res as (id: string) => void;
          rejectStart = rej;
        });
      }
      if (name === 'cancel_discogs_search') return cancelReply();
      if (name in replies) return Promise.resolve(replies[name]);
      return Promise.reject(`Command ${name} not found`);
    },
    listen(_name, h) {
      handlers.add(h);
      return () => handlers.delete(h);
    },
    now: () => 1000,
    schedule: (fn) => queued.push(fn),
    sessionToken,
  });
  return {
    store,
    calls,
    emit: (e: SearchEvent) => [...handlers].forEach((h) => h(e)),
    listeners: () => handlers.size,
    reply: (id: string) => resolveStart(id),
    fail: (msg: string) => rejectStart(msg),
    setCancel: (f: () => Promise<unknown>) => (cancelReply = f),
    flush: () => queued.splice(0).forEach((f) => f()),
  };
}

const item = (id: string, idx: number): SearchEvent => ({ search_id: id, event: 'item', payload: { card: release(idx), idx } });

describe('search store', () => {
  it.each([
    ['catalog', 'start_catalog_search'],
    ['discogs', 'start_discogs_search'],
  ] as const)('source %s starts with %s and {filters, userId}', async (source, command) => {
    const h = harness();
    const started = h.store.start(source, FILTERS, 'u-1');
    expect(h.calls[0]).toEqual({ name: command, args: { filters: FILTERS, userId: 'u-1' } });
    h.reply('id-1');
    await started;
    expect(h.store.getState()).toMatchObject({ phase: 'running', searchId: 'id-1', source });
  });

  it('starts a remote search with its address and session, and hands the current token over on renewal', async () => {
    let token = 'old';
    const h = harness(() => token);
    const extra = { catalogApiUrl: 'https://catalogo.example', authToken: 'old', resumeSearchId: 'saved-1' };
    const started = h.store.start('remote', FILTERS, 'u', extra);
    expect(h.calls[0]).toEqual({ name: 'start_remote_hybrid_search', args: { filters: FILTERS, userId: 'u', ...extra } });
    h.reply('remote-hybrid-search-1');
    await started;
    token = 'renewed';
    h.emit({ search_id: 'remote-hybrid-search-1', event: 'status', payload: { found: 0, processed: 0, page: 1, total_pages: 0, message: 'otro aviso' } });
    expect(h.calls).toHaveLength(1);
    h.emit({ search_id: 'remote-hybrid-search-1', event: 'status', payload: { found: 0, processed: 0, page: 1, total_pages: 0, message: RENEWAL_MESSAGE } });
    expect(h.calls[1]).toEqual({ name: 'update_discogs_search_auth_token', args: { searchId: 'remote-hybrid-search-1', authToken: 'renewed' } });
  });

  it('keeps events that arrive before the start reply, and only those of its own search', async () => {
    const h = harness();
    const started = h.store.start('catalog', FILTERS, 'u');
    expect(h.listeners()).toBe(1);
    h.emit({ search_id: 'catalog-search-7', event: 'status', payload: { message: 'Conectando con discogs_catalog...', page: 0, total_pages: 1, found: 0, processed: 0 } });
    h.emit(item('catalog-search-7', 1));
    h.emit(item('search-other', 1)); // another window's or an older search
    h.reply('catalog-search-7');
    await started;
    h.emit(item('catalog-search-7', 2));
    h.emit(item('search-other', 2));
    h.flush();
    const s = h.store.getState();
    expect(s.phase).toBe('running');
    expect(s.rows.map((r) => [r.idx, r.title])).toEqual([
      [1, 'Disco 1'],
      [2, 'Disco 2'],
    ]);
    expect(s.progress?.message).toBe('Conectando con discogs_catalog...');
  });

  it('batches rows into few updates and ends on "done", then stops listening', async () => {
    const h = harness();
    const started = h.store.start('discogs', FILTERS, 'u');
    h.reply('search-1');
    await started;
    let updates = 0;
    h.store.subscribe(() => updates++);
    for (let i = 1; i <= 2000; i++) {
      h.emit(item('search-1', i));
      h.emit({ search_id: 'search-1', event: 'status', payload: { found: i, page: 1, processed: i, total_pages: 40 } });
    }
    h.flush();
    expect(updates).toBe(1);
    expect(h.store.getState().rows).toHaveLength(2000);
    expect(h.store.getState().progress).toMatchObject({ found: 2000, page: 1, totalPages: 40 });
    h.emit(item('search-1', 2001));
    h.emit({ search_id: 'search-1', event: 'done', payload: { found: 2001, processed: 2400, reason: 'end_pages' } });
    const s = h.store.getState();
    // Rows still waiting for the next batch are not lost at the end.
    expect(s.rows).toHaveLength(2001);
    expect(s.phase).toBe('done');
    expect(s.end).toEqual({ reason: 'end_pages', message: null, found: 2001, processed: 2400, unchecked: null });
    expect(h.listeners()).toBe(0);
  });

  it('a resumed search shows the matches it holds first, then those of the new run', async () => {
    const h = harness(undefined, {});
    const kept = [release(1), release(2), release(3)];
    const started = h.store.start('remote', FILTERS, 'u', { resumeSearchId: 'saved-1' }, kept);
    expect(h.store.getState().rows).toHaveLength(3);
    h.reply('remote-hybrid-search-2');
    await started;
    h.emit({ search_id: 'remote-hybrid-search-2', event: 'status', payload: { found: 3, message: 'Consultando candidatos en el catalogo remoto...', page: 0, processed: 5, total_pages: 1 } });
    h.emit(item('remote-hybrid-search-2', 4));
    h.flush();
    expect(h.store.getState().rows.map((r) => [r.idx, r.title])).toEqual([[1, 'Disco 1'], [2, 'Disco 2'], [3, 'Disco 3'], [4, 'Disco 4']]);
    expect(h.store.getState().savedSearchId).toBe('saved-1');
    const { isLive } = await import('@/lib/liveSaved');
    expect(isLive('saved-1')).toBe(true);
    h.emit({ search_id: 'remote-hybrid-search-2', event: 'done', payload: { found: 4, processed: 9, reason: 'remote_hybrid_complete' } });
    expect(isLive('saved-1')).toBe(false);
  });

  it('a new remote search learns its saved search from the host', async () => {
    const h = harness(undefined, { find_running_saved_search: 'saved-new' });
    const started = h.store.start('remote', FILTERS, 'u', { resumeSearchId: null });
    h.reply('remote-hybrid-search-3');
    await started;
    await vi.waitFor(() => expect(h.store.getState().savedSearchId).toBe('saved-new'));
    expect(h.calls.find((c) => c.name === 'find_running_saved_search')!.args).toEqual({ userId: 'u', source: 'discogs' });
  });

  it('shows the error end with its message', async () => {
    const h = harness();
    const started = h.store.start('discogs', FILTERS, 'u');
    h.reply('search-2');
    await started;
    h.emit({ search_id: 'search-2', event: 'done', payload: { message: 'Token de Discogs invalido o no autorizado (401).', reason: 'error' } });
    expect(h.store.getState().end).toMatchObject({ reason: 'error', message: 'Token de Discogs invalido o no autorizado (401).' });
  });

  it('a refused start shows the host text, listens no more and allows a new start', async () => {
    const h = harness();
    const started = h.store.start('catalog', FILTERS, 'u');
    h.fail('No hay DSN local del catalogo. Ve a Settings y configura la conexion a discogs_catalog.');
    await started;
    const s = h.store.getState();
    expect(s.phase).toBe('idle');
    expect(s.error).toEqual({
      lead: 'No se pudo iniciar la búsqueda.',
      detail: 'No hay DSN local del catalogo. Ve a Settings y configura la conexion a discogs_catalog.',
    });
    expect(h.listeners()).toBe(0);
    const again = h.store.start('catalog', FILTERS, 'u');
    expect(h.store.getState().error).toBeNull();
    h.reply('catalog-search-3');
    await again;
    expect(h.store.getState().phase).toBe('running');
  });

  it('refuses a second start while one runs', async () => {
    const h = harness();
    const started = h.store.start('catalog', FILTERS, 'u');
    h.reply('catalog-search-4');
    await started;
    await expect(h.store.start('catalog', FILTERS, 'u')).rejects.toThrow(/en curso/);
    expect(h.calls.filter((c) => c.name.startsWith('start_'))).toHaveLength(1);
  });

  it('cancel sends the search id and waits for the "cancelled" end; a failed cancel shows why', async () => {
    const h = harness();
    const started = h.store.start('catalog', FILTERS, 'u');
    h.reply('catalog-search-5');
    await started;
    h.setCancel(() => Promise.reject('No se pudo cancelar la busqueda'));
    await h.store.cancel();
    expect(h.calls.at(-1)).toEqual({ name: 'cancel_discogs_search', args: { searchId: 'catalog-search-5' } });
    expect(h.store.getState()).toMatchObject({
      phase: 'running',
      error: { lead: 'No se pudo cancelar la búsqueda.', detail: 'No se pudo cancelar la busqueda' },
    });

    h.setCancel(() => Promise.resolve(null));
    await h.store.cancel();
    expect(h.store.getState().phase).toBe('cancelling');
    h.emit({ search_id: 'catalog-search-5', event: 'done', payload: { found: 3, processed: 3, reason: 'cancelled' } });
    expect(h.store.getState()).toMatchObject({ phase: 'done', end: { reason: 'cancelled' } });
  });

  it('a search whose end never comes can be let go', async () => {
    const h = harness();
    const started = h.store.start('catalog', FILTERS, 'u');
    h.reply('catalog-search-6');
    await started;
    await h.store.cancel();
    h.store.abandon();
    expect(h.store.getState()).toMatchObject({ phase: 'done', end: { reason: 'abandoned' } });
    expect(h.listeners()).toBe(0);
  });

  it('a malformed card still gives a row instead of breaking the stream', async () => {
    const h = harness();
    const started = h.store.start('catalog', FILTERS, 'u');
    h.reply('c');
    await started;
    h.emit({ search_id: 'c', event: 'item', payload: { card: null, idx: 1 } });
    h.emit({ search_id: 'c', event: 'item', payload: { card: { title: 5, year: 'x', genres: 'Rock' } } });
    h.flush();
    const rows = h.store.getState().rows;
    expect(rows).toHaveLength(2);
    expect(rows[1]).toMatchObject({ idx: 2, title: '', year: null, genres: [] });
  });

  it('shows the last status of a batch with the total an earlier one of it gave', async () => {
    const h = harness();
    const started = h.store.start('hybrid', FILTERS, 'u');
    h.reply('h');
    await started;
    const status = (payload: Record<string, unknown>): SearchEvent => ({ search_id: 'h', event: 'status', payload });
    h.emit(status({ found: 0, processed: 0, page: 1, total_pages: 0, total_items: 500 }));
    h.emit(status({ found: 1, processed: 3, page: 1, total_pages: 0, message: 'Candidato 3' }));
    h.flush();
    expect(h.store.getState().progress).toEqual({ message: 'Candidato 3', page: 1, totalPages: 0, found: 1, processed: 3, totalItems: 500 });
    h.emit(status({ found: 2, processed: 4, page: 1, total_pages: 0 }));
    h.flush();
    expect(h.store.getState().progress).toMatchObject({ message: null, processed: 4, totalItems: 500 });
  });

  it('keeps every row its own values where rows share theirs', async () => {
    const h = harness();
    const started = h.store.start('catalog', FILTERS, 'u');
    h.reply('c');
    await started;
    const cards = [
      { genres: ['Rock', 'Pop'], styles: ['Rock'], formats: ['LP'], country: 'UK' },
      { genres: ['Rock, Pop'], styles: ['Rock'], formats: ['LP', 'Album'], country: 'Rock' },
      { genres: ['Rock', 'Pop'], styles: [], formats: [''], country: 'UK' },
      { genres: [], styles: ['Pop', 'Rock'], formats: ['LP'], country: '' },
      { genres: ['Rock', 'Pop'], styles: ['Rock'], formats: ['LP'], country: 'UK' },
    ];
    cards.forEach((c, i) => h.emit({ search_id: 'c', event: 'item', payload: { card: release(i + 1, c), idx: i + 1 } }));
    h.flush();
    const rows = h.store.getState().rows;
    expect(rows.map((r) => ({ genres: r.genres, styles: r.styles, formats: r.formats, country: r.country }))).toEqual(cards);
    expect(rows.map((r) => r.title)).toEqual(cards.map((_, i) => release(i + 1).title));
    // Held once for the search, not once a row.
    expect(rows[4].genres).toBe(rows[0].genres);
    expect(rows[4].styles).toBe(rows[1].styles);
  });
});
