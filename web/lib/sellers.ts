// The seller page's own state: the rows of a seller's refresh and the saved listings, kept per
// profile in the page's storage, and the refresh driven through the host's commands so that an
// interrupted refresh continues at its page.
import { followSearch } from './followSearch';
import { errorText, type SearchEvent, type SearchEventName } from './host';
import { toRow } from './release';
import { readEnd } from './searchEvents';
import { fmtInt, type Failure } from './texts';
import type { DiscogsRelease, ResultRow, SearchFilters } from './types';
import { num, obj, optStr } from './values';

export type RowKind = 'known' | 'catalog' | 'listing';

// How the host built the row: a listing held from before, one completed from the catalogue, or
// one that the catalogue does not know (built from the listing alone).
export function rowKind(r: DiscogsRelease): RowKind {
  if (r.unchanged) return 'known';
  return r.version_count !== null ? 'catalog' : 'listing';
}

// Each kind's words for one listing and for any other number of them.
const ROW_KIND_TEXT: Record<RowKind, [string, string]> = {
  known: ['ya conocido', 'ya conocidos'],
  catalog: ['del catálogo', 'del catálogo'],
  listing: ['solo anuncio', 'solo anuncios'],
};

export function rowKindText(kind: RowKind, n: number): string {
  return `${fmtInt(n)} ${ROW_KIND_TEXT[kind][n === 1 ? 0 : 1]}`;
}

export interface SavedListing {
  release_id: number;
  listing_id: number;
  price: number | null;
  condition: string | null;
  thumb: string | null;
  uri: string | null;
  title: string;
}

function storage(): Storage | null {
  return typeof window !== 'undefined' && window.localStorage ? window.localStorage : null;
}

function readJson<T>(key: string, fallback: T): T {
  try {
    const raw = storage()?.getItem(key);
    return raw ? (JSON.parse(raw) as T) : fallback;
  } catch {
    return fallback;
  }
}

function writeJson(key: string, value: unknown) {
  storage()?.setItem(key, JSON.stringify(value));
}

const rowsKey = (profile: string, seller: string) => `tovenal.sellerRows.${profile}.${seller.toLowerCase()}`;
const savedKey = (profile: string) => `tovenal.savedListings.${profile}`;

export function loadSellerRows(profile: string, seller: string): ResultRow[] {
  const rows = readJson<unknown[]>(rowsKey(profile, seller), []);
  return Array.isArray(rows) ? rows.map((r, i) => toRow(r, i + 1)) : [];
}

export function storeSellerRows(profile: string, seller: string, rows: ResultRow[]) {
  writeJson(rowsKey(profile, seller), rows);
}

export function forgetSellerRows(profile: string, seller: string) {
  storage()?.removeItem(rowsKey(profile, seller));
}

export function loadSavedListings(profile: string): SavedListing[] {
  const v = readJson<unknown>(savedKey(profile), []);
  return Array.isArray(v) ? (v as SavedListing[]).filter((l) => typeof l?.listing_id === 'number') : [];
}

// Adds the rows that have a listing; a listing already saved is replaced by its newer row.
export function saveListings(profile: string, rows: DiscogsRelease[]): SavedListing[] {
  const byId = new Map(loadSavedListings(profile).map((l) => [l.listing_id, l]));
  for (const r of rows) {
    if (r.listing_id === null || r.release_id === null) continue;
    byId.set(r.listing_id, {
      release_id: r.release_id,
      listing_id: r.listing_id,
      price: r.lowest_price,
      condition: r.condition,
      thumb: r.thumb || null,
      uri: r.uri || null,
      title: r.title,
    });
  }
  const list = [...byId.values()];
  writeJson(savedKey(profile), list);
  return list;
}

export function clearSavedListings(profile: string) {
  storage()?.removeItem(savedKey(profile));
}

// What the host reads as a saved listing (the title is the page's own).
export function toCandidate(l: SavedListing) {
  return { release_id: l.release_id, listing_id: l.listing_id, price: l.price, condition: l.condition, thumb: l.thumb, uri: l.uri };
}

export interface RefreshProgress {
  page: number | null;
  totalPages: number | null;
  totalItems: number | null;
  found: number | null;
  processed: number | null;
  message: string | null;
  // The status that closes a page; the others name the page being read.
  pageCompleted: boolean;
}

export interface RefreshEnd {
  reason: string;
  message: string | null;
}

export interface Host {
  invoke: (name: string, args: Record<string, unknown>) => Promise<unknown>;
  listen: (name: SearchEventName, handler: (e: SearchEvent) => void) => () => void;
}

export interface RefreshCallbacks {
  onStart(searchId: string, startPage: number, known: number): void;
  onRow(row: ResultRow): void;
  onProgress(p: RefreshProgress): void;
  onEnd(end: RefreshEnd): void;
}

// One run of a seller's refresh: resumes the stored progress, sends the rows it already holds as
// known listings, checkpoints every finished page and completes the refresh at the end.
export async function runSellerRefresh(
  host: Host,
  a: { userId: string; seller: string; filters: SearchFilters; catalogApiUrl: string; authToken: string; rows: ResultRow[] },
  cb: RefreshCallbacks,
): Promise<string> {
  const state = (await host.invoke('begin_or_resume_seller_refresh', {
    userId: a.userId,
    sellerUsername: a.seller,
    startedAt: String(Date.now()),
  })) as { nextPage?: number };
  const startPage = typeof state?.nextPage === 'number' && state.nextPage > 0 ? state.nextPage : 1;
  // A refresh that starts over keeps nothing of the rows from before.
  const held = startPage > 1 ? a.rows : [];
  const known = held.map((r) => r.listing_id).filter((id): id is number => id !== null);
  let pageIds: number[] = [];
  let chain: Promise<unknown> = Promise.resolve();
  let ended = false;

  const apply = (e: SearchEvent) => {
    const p = obj(e.payload);
    if (e.event === 'item') {
      const row = toRow(p.card, num(p.idx) ?? 0);
      if (row.listing_id !== null) pageIds.push(row.listing_id);
      cb.onRow(row);
    } else if (e.event === 'status') {
      cb.onProgress({
        page: num(p.page),
        totalPages: num(p.total_pages),
        totalItems: num(p.total_items),
        found: num(p.found),
        processed: num(p.processed),
        message: optStr(p.message),
        pageCompleted: p.page_completed === true,
      });
      if (p.page_completed === true && num(p.page) !== null) {
        const ids = pageIds;
        pageIds = [];
        const args = {
          userId: a.userId,
          sellerUsername: a.seller,
          nextPage: (num(p.page) as number) + 1,
          totalPages: num(p.total_pages) ?? 0,
          listingIds: ids,
        };
        chain = chain.then(() => host.invoke('checkpoint_seller_refresh', args)).catch(() => {});
      }
    } else if (e.event === 'done' && !ended) {
      ended = true;
      follow.stop();
      const { reason, message } = readEnd(p);
      if (reason === 'end_pages' || reason === 'inventory_page_limit' || reason === 'empty_inventory') {
        chain = chain.then(() => host.invoke('complete_seller_refresh', { userId: a.userId, sellerUsername: a.seller })).catch(() => {});
      }
      void chain.then(() => cb.onEnd({ reason, message }));
    }
  };
  const follow = followSearch(
    (h) => host.listen('discogs-search', h),
    async () => {
      const id = (await host.invoke('start_seller_inventory_search', {
        filters: a.filters,
        userId: a.userId,
        sellerUsername: a.seller,
        fetchVersionCount: false,
        knownListingIds: known,
        startPage,
        catalogApiUrl: a.catalogApiUrl,
        authToken: a.authToken,
      })) as string;
      cb.onStart(id, startPage, known.length);
      return id;
    },
    apply,
  );
  try {
    return await follow.started;
  } catch (e) {
    throw new Error(errorText(e));
  }
}

const REASONS: Record<string, string> = {
  end_pages: 'Se recorrió todo el inventario del vendedor.',
  inventory_page_limit: 'Discogs solo deja ver los primeros 10.000 anuncios del vendedor.',
  empty_inventory: 'El vendedor no tiene anuncios en venta.',
  cancelled: 'Actualización cancelada; continuará en su página la próxima vez.',
  tope_resultados: 'Se alcanzó el tope de resultados fijado en los filtros.',
  error: 'La actualización falló.',
};

// The page's own words for how a refresh ended; a failure's text is its detail, shown apart.
export function sellerEndText(e: RefreshEnd): string {
  return REASONS[e.reason] ?? `Terminó («${e.reason}»).`;
}

// What the refresh is doing, from its status: a page that failed and is tried again, or the figures.
export function refreshProgressText(p: RefreshProgress | null): string | Failure {
  if (!p?.page) return 'Iniciando…';
  if (p.message && /Reintento \d+/.test(p.message)) {
    return { lead: `No se pudo leer la página ${fmtInt(p.page)} del inventario; se vuelve a intentar en 15 s.`, detail: p.message };
  }
  return `Página ${fmtInt(p.page)} de ${fmtInt(p.totalPages)} · examinados ${fmtInt(p.processed)} · encontrados ${fmtInt(p.found)}`;
}
