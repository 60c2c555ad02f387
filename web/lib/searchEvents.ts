// The payloads of a Discogs-side search's "status" and "done" events, read without trusting their shape.
import { num, obj, optStr } from './values';

export interface SearchProgress {
  message: string | null;
  page: number | null;
  totalPages: number | null;
  found: number | null;
  processed: number | null;
  // Candidates in all, for the searches that know them.
  totalItems: number | null;
}

export interface SearchEnd {
  reason: string;
  message: string | null;
  found: number | null;
  processed: number | null;
  // Results that could not be checked at all (no answer about them), told apart at the end.
  unchecked: number | null;
}

// `before`: the run's previous status. A status line without the total (a renewal, a skipped
// candidate) keeps the one known, so the bar does not give way to the spinner and back.
export function readProgress(payload: unknown, before: SearchProgress | null = null): SearchProgress {
  const p = obj(payload);
  return {
    message: optStr(p.message),
    page: num(p.page),
    totalPages: num(p.total_pages),
    found: num(p.found),
    processed: num(p.processed),
    totalItems: num(p.total_items) ?? before?.totalItems ?? null,
  };
}

export function readEnd(payload: unknown): SearchEnd {
  const p = obj(payload);
  return {
    reason: typeof p.reason === 'string' ? p.reason : 'desconocido',
    message: optStr(p.message),
    found: num(p.found),
    processed: num(p.processed),
    unchecked: num(p.unchecked),
  };
}
