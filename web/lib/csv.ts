import { rowReleaseId } from './release';
import type { DiscogsRelease } from './types';

// The table's columns in its own order, then the fields it does not show.
const COLUMNS: Array<keyof DiscogsRelease> = [
  'title',
  'artist',
  'year',
  'country',
  'formats',
  'genres',
  'styles',
  'have',
  'want',
  'rating',
  'num_for_sale',
  'lowest_price',
  'version_count',
  'has_youtube',
  'uri',
  'thumb',
  'release_id',
  'listing_id',
  'condition',
  'unchanged',
];

// A text cell that a spreadsheet would run as a formula gets a leading apostrophe.
function neutralise(text: string): string {
  return /^[=+\-@\t\r]/.test(text) ? `'${text}` : text;
}

function quote(text: string): string {
  return /[",\r\n]/.test(text) || text !== text.trim() ? `"${text.replace(/"/g, '""')}"` : text;
}

function cell(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : '';
  if (Array.isArray(value)) return quote(neutralise(value.join('; ')));
  return quote(neutralise(String(value)));
}

// RFC 4180 text: a header line, one line per row, CRLF line ends.
// `header` names a column in the header line.
export function rowsToCsv<T extends object>(
  columns: readonly (keyof T & string)[],
  rows: readonly T[],
  header: (column: string) => string = (c) => c,
): string {
  const lines = [columns.map(header).join(',')];
  for (const r of rows) lines.push(columns.map((c) => cell(r[c])).join(','));
  return lines.join('\r\n') + '\r\n';
}

export function releasesToCsv(rows: readonly DiscogsRelease[]): string {
  return rowsToCsv(
    COLUMNS,
    // Catalogue and search rows carry no release id, but their Discogs address holds it.
    rows.map((r) => (r.release_id === null ? { ...r, release_id: rowReleaseId(r) } : r)),
  );
}

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

// A plain file name: no folder part, no colon.
export function csvFileName(kind: string, now: Date = new Date()): string {
  const safeKind = kind.replace(/[^A-Za-z0-9_-]+/g, '-') || 'busqueda';
  const stamp =
    `${now.getFullYear()}${pad(now.getMonth() + 1)}${pad(now.getDate())}-` +
    `${pad(now.getHours())}${pad(now.getMinutes())}${pad(now.getSeconds())}`;
  return `tovenal-${safeKind}-${stamp}.csv`;
}
