// How far a search is and how long it has left, from the counts its events carry.
import type { BandcampProgress } from './bandcamp';
import type { SearchProgress, SearchSource } from './searchStore';
import type { RefreshProgress } from './sellers';

// `done` of `total` units; a search without a known total has none.
export interface ProgressCount {
  done: number;
  total: number;
  // Units of progress needed before the pace means anything: pages are few and slow, items many.
  minDone: number;
}

// The first count seen in this run: a resumed search starts with the earlier runs' work done.
export interface PaceStart {
  done: number;
  at: number;
}

export interface ProgressView {
  fraction: number;
  remainingMs: number | null;
}

const MIN_PACE_MS = 5000;
const ITEMS = 3;
const PAGES = 1;

function count(done: number | null, total: number | null, minDone: number): ProgressCount | null {
  if (done === null || total === null || total <= 0) return null;
  return { done: Math.max(0, done), total, minDone };
}

export function progressView(c: ProgressCount, start: PaceStart | null, now: number): ProgressView {
  const done = Math.min(c.done, c.total);
  const fraction = done / c.total;
  if (!start) return { fraction, remainingMs: null };
  const gained = done - start.done;
  const spent = now - start.at;
  if (gained < c.minDone || spent < MIN_PACE_MS) return { fraction, remainingMs: null };
  return { fraction, remainingMs: ((c.total - done) * spent) / gained };
}

export function fmtTimeLeft(ms: number): string {
  const minutes = Math.round(ms / 60000);
  if (minutes < 1) return 'quedan menos de 1 min';
  if (minutes < 60) return `quedan ~${minutes} min`;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m > 0 ? `quedan ~${h} h ${m} min` : `quedan ~${h} h`;
}

export function fmtFraction(fraction: number): string {
  return `${Math.floor(fraction * 100)} %`;
}

// The host asks Discogs for this many results a page.
const DISCOGS_PER_PAGE = 50;

// `shown`: the rows on screen. The Discogs search reports its count only once a page is done,
// while the page's rows stream in one by one: each of them was examined too.
export function searchCount(source: SearchSource | null, p: SearchProgress | null, shown = 0): ProgressCount | null {
  if (!p) return null;
  if (source === 'hybrid' || source === 'remote') return count(p.processed, p.totalItems, ITEMS);
  if (source === 'discogs' && p.totalPages !== null) {
    const done = Math.max(p.processed ?? 0, p.found ?? 0, shown);
    // The last page is rarely full: once its status has counted it, its real size is known.
    const lastDone = p.page === p.totalPages && (p.processed ?? 0) > (p.totalPages - 1) * DISCOGS_PER_PAGE;
    return count(done, lastDone ? (p.processed as number) : p.totalPages * DISCOGS_PER_PAGE, ITEMS);
  }
  return null;
}

// A seller's status names the page it is on; the page counts as done once it says so.
export function sellerCount(p: RefreshProgress | null): ProgressCount | null {
  if (!p || p.page === null) return null;
  return count(p.pageCompleted ? p.page : p.page - 1, p.totalPages, PAGES);
}

export function itemCount(done: number | null, total: number | null): ProgressCount | null {
  return count(done, total, ITEMS);
}

export function bandcampCount(p: BandcampProgress | null): ProgressCount | null {
  if (p?.phase === 'discovering') return count(p.discovered, p.available, ITEMS);
  if (p?.phase === 'processing') return count(p.processed, p.discovered, ITEMS);
  return null;
}
