// The re-check of saved listings as its events describe it: the listings that still pass, the
// ones that could not be checked (apart: they did not fail the filters) and how far it is.
import type { SearchEvent } from './host';
import { toRow } from './release';
import type { SavedListing } from './sellers';
import { fmtInt, type Failure } from './texts';
import type { ResultRow } from './types';
import { num, obj } from './values';

export interface UncheckedListing {
  releaseId: number;
  title: string;
  message: string;
}

export interface SavedCheck {
  id: string;
  rows: ResultRow[];
  unchecked: UncheckedListing[];
  uncheckedCount: number;
  processed: number | null;
  total: number | null;
  end: string | null;
  // A check that failed as a whole ends with this in place of `end`.
  failed: Failure | null;
}

export function newSavedCheck(id: string): SavedCheck {
  return { id, rows: [], unchecked: [], uncheckedCount: 0, processed: null, total: null, end: null, failed: null };
}

const FAILURE_PREFIX = /^No se pudo comprobar el disco (\d+)/;

// The release that a status names as not checked: its own field, or the one its text names.
function failedRelease(p: Record<string, unknown>): number | null {
  const id = num(p.release_id);
  if (id !== null) return id;
  const m = typeof p.message === 'string' ? FAILURE_PREFIX.exec(p.message) : null;
  return m ? Number(m[1]) : null;
}

// The saved listing behind a failure: the one at the position being checked when it names that
// release (several listings can share a release), else the first of that release not yet named.
function listingOf(saved: SavedListing[], releaseId: number, processed: number | null, taken: UncheckedListing[]) {
  const at = processed !== null ? saved[processed - 1] : undefined;
  if (at?.release_id === releaseId) return at;
  const already = taken.filter((u) => u.releaseId === releaseId).length;
  return saved.filter((l) => l.release_id === releaseId)[already];
}

export function applySavedCheckEvent(s: SavedCheck, e: SearchEvent, saved: SavedListing[]): SavedCheck {
  const p = obj(e.payload);
  if (e.event === 'item') {
    return { ...s, rows: [...s.rows, toRow(p.card, s.rows.length + 1)] };
  }
  let unchecked = s.unchecked;
  const processed = num(p.processed) ?? s.processed;
  const releaseId = e.event === 'status' ? failedRelease(p) : null;
  if (releaseId !== null) {
    const listing = listingOf(saved, releaseId, processed, unchecked);
    const message = typeof p.message === 'string' ? p.message : `No se pudo comprobar el disco ${releaseId}`;
    unchecked = [...unchecked, { releaseId, title: listing?.title ?? `Disco ${releaseId}`, message }];
  }
  const uncheckedCount = num(p.unchecked) ?? Math.max(s.uncheckedCount, unchecked.length);
  const next = { ...s, unchecked, uncheckedCount, processed, total: num(p.total_items) ?? s.total };
  if (e.event !== 'done') return next;
  if (p.reason === 'error') return { ...next, failed: { lead: 'La comprobación de los anuncios guardados falló.', detail: String(p.message ?? '') } };
  const found = num(p.found) ?? s.rows.length;
  const apart = uncheckedCount > 0 ? `; ${fmtInt(uncheckedCount)} no se pudieron comprobar` : '';
  return { ...next, end: `${fmtInt(found)} de ${fmtInt(saved.length)} anuncios guardados siguen cumpliendo los filtros${apart}.` };
}
