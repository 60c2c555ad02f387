import { rowsToCsv } from './csv';
import { fmtInt } from './texts';
import { num, obj, str, strList } from './values';

// One Bandcamp result as the host sends it in "item" events and keeps in saved searches.
export interface BandcampRelease {
  title: string;
  artist: string;
  uri: string;
  releaseType: string;
  tags: string[];
  matchedTags: string[];
  releaseDate: string;
  year: number | null;
  label: string;
  location: string;
  price: number | null;
  currency: string;
  trackCount: number | null;
  thumb: string;
  description: string;
  supportersCount: number | null;
  supportersCountType: string;
  sourcePosition: number;
  error: string;
}

export const MAX_BANDCAMP_TAGS = 5;

// A release read from a value of unknown shape: missing fields are empty, never a crash.
export function toBandcampRelease(value: unknown): BandcampRelease {
  const v = obj(value);
  return {
    title: str(v.title),
    artist: str(v.artist),
    uri: str(v.uri),
    releaseType: str(v.releaseType),
    tags: strList(v.tags),
    matchedTags: strList(v.matchedTags),
    releaseDate: str(v.releaseDate),
    year: num(v.year),
    label: str(v.label),
    location: str(v.location),
    price: num(v.price),
    currency: str(v.currency),
    trackCount: num(v.trackCount),
    thumb: str(v.thumb),
    description: str(v.description),
    supportersCount: num(v.supportersCount),
    supportersCountType: str(v.supportersCountType),
    sourcePosition: num(v.sourcePosition) ?? 0,
    error: str(v.error),
  };
}

// The host's own words for a release's type and for how its supporters were counted, as a
// reader of the CSV says them.
const RELEASE_TYPES: Record<string, string> = { album: 'álbum', track: 'tema' };
const SUPPORTER_COUNTS: Record<string, string> = {
  visible_lower_bound: 'al menos',
  public_collectors_exact: 'exacto',
  unavailable: 'no disponible',
};

// The release's fields in their declared order; the CSV names them in snake_case.
const CSV_COLUMNS: (keyof BandcampRelease)[] = [
  'title',
  'artist',
  'uri',
  'releaseType',
  'tags',
  'matchedTags',
  'releaseDate',
  'year',
  'label',
  'location',
  'price',
  'currency',
  'trackCount',
  'thumb',
  'description',
  'supportersCount',
  'supportersCountType',
  'sourcePosition',
  'error',
];

function snakeCase(key: string): string {
  return key.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);
}

export function bandcampToCsv(rows: readonly BandcampRelease[]): string {
  const readable = rows.map((r) => ({
    ...r,
    releaseType: RELEASE_TYPES[r.releaseType] ?? r.releaseType,
    supportersCountType: SUPPORTER_COUNTS[r.supportersCountType] ?? r.supportersCountType,
  }));
  return rowsToCsv(CSV_COLUMNS, readable, snakeCase);
}

// As a Spanish reader writes a price: "7,50 €", "12,00 US$"; a code that is no currency stays
// after the amount.
export function priceText(r: BandcampRelease): string {
  if (r.price === null) return '';
  const amount = { minimumFractionDigits: 2, maximumFractionDigits: 2 };
  if (r.currency) {
    try {
      return new Intl.NumberFormat('es-ES', { style: 'currency', currency: r.currency, ...amount }).format(r.price);
    } catch {
      // Not a currency code that the formatter knows.
    }
  }
  const n = new Intl.NumberFormat('es-ES', amount).format(r.price);
  return r.currency ? `${n} ${r.currency}` : n;
}

// Progress as the host reports it: the discovery phase, then the pages of every release.
export interface BandcampProgress {
  phase: string;
  // The last status's own text, for the statuses that carry nothing else (a retry's wait).
  message: string;
  available: number | null;
  discovered: number | null;
  processed: number | null;
  pending: number | null;
  errors: number | null;
}

export function readBandcampProgress(payload: unknown, before: BandcampProgress | null): BandcampProgress {
  const p = obj(payload);
  const keep = <K extends keyof BandcampProgress>(k: K, v: BandcampProgress[K] | null) => v ?? before?.[k] ?? null;
  return {
    phase: str(p.phase) || before?.phase || '',
    message: str(p.message),
    available: keep('available', num(p.available)),
    discovered: keep('discovered', num(p.discovered)),
    processed: keep('processed', num(p.processed)),
    pending: keep('pending', num(p.pending)),
    errors: keep('errors', num(p.errors)),
  };
}

// What the search is doing, in the page's words, from the figures of its statuses. A status
// with a text alone says that a request waits to be tried again.
export function bandcampProgressText(p: BandcampProgress): string {
  const wait = /reintentando en (\d+)\s*s/.exec(p.message)?.[1];
  if (wait && p.message.startsWith('Bandcamp limit')) return `Bandcamp pide ir más despacio; se vuelve a intentar en ${fmtInt(Number(wait))} s.`;
  if (wait) return `Bandcamp no respondió bien; se vuelve a intentar en ${fmtInt(Number(wait))} s.`;
  const parts: string[] = [];
  if (p.phase === 'discovering' && p.discovered !== null) {
    parts.push(p.available !== null ? `${fmtInt(p.discovered)} de ${fmtInt(p.available)} discos descubiertos` : `${fmtInt(p.discovered)} discos descubiertos`);
  } else if (p.phase === 'processing' && p.processed !== null) {
    parts.push(p.discovered !== null ? `${fmtInt(p.processed)} de ${fmtInt(p.discovered)} discos procesados` : `${fmtInt(p.processed)} discos procesados`);
    if (p.pending !== null) parts.push(`${fmtInt(p.pending)} pendientes`);
  }
  if (p.errors) parts.push(`${fmtInt(p.errors)} con error`);
  return parts.length ? parts.join(' · ') : 'En curso…';
}
