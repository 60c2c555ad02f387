import type { DiscogsRelease, ResultRow } from './types';

function str(v: unknown): string {
  return typeof v === 'string' ? v : '';
}
function optStr(v: unknown): string | null {
  return typeof v === 'string' ? v : null;
}
function optNum(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}
// The card's own array when it holds only strings, as it always does from the host: a search
// streams 100,000 rows, and a copy of each list is memory and time for nothing.
function strList(v: unknown): string[] {
  if (!Array.isArray(v)) return [];
  for (const x of v) if (typeof x !== 'string') return v.filter((y): y is string => typeof y === 'string');
  return v as string[];
}

// A row read from a card of unknown shape: a malformed card yields empty fields, never a crash.
export function toRelease(card: unknown): DiscogsRelease {
  const { idx: _, ...release } = toRow(card, 0);
  return release;
}

// A result row in one object, made straight from the card: one per streamed item.
export function toRow(card: unknown, idx: number): ResultRow {
  const c = (card && typeof card === 'object' ? card : {}) as Record<string, unknown>;
  return {
    title: str(c.title),
    artist: str(c.artist),
    year: optNum(c.year),
    have: optNum(c.have),
    want: optNum(c.want),
    genres: strList(c.genres),
    styles: strList(c.styles),
    formats: strList(c.formats),
    country: str(c.country),
    has_youtube: c.has_youtube === true,
    num_for_sale: optNum(c.num_for_sale) ?? 0,
    lowest_price: optNum(c.lowest_price),
    rating: optNum(c.rating),
    uri: str(c.uri),
    thumb: str(c.thumb),
    listing_id: optNum(c.listing_id),
    release_id: optNum(c.release_id),
    condition: optStr(c.condition),
    version_count: optNum(c.version_count),
    unchanged: c.unchanged === true,
    idx,
  };
}

const DISCOGS_SITE = 'https://www.discogs.com';

export function httpUrl(text: string): string | null {
  try {
    const u = new URL(text);
    return u.protocol === 'https:' || u.protocol === 'http:' ? u.href : null;
  } catch {
    return null;
  }
}

// Only web addresses become links; a site-relative path is taken as a Discogs page.
export function releaseLink(r: Pick<DiscogsRelease, 'uri' | 'release_id'>): string | null {
  const uri = r.uri.trim();
  if (uri.startsWith('/') && !uri.startsWith('//')) return httpUrl(DISCOGS_SITE + uri);
  const direct = uri ? httpUrl(uri) : null;
  if (direct) return direct;
  if (r.release_id !== null && r.release_id > 0) return `${DISCOGS_SITE}/release/${r.release_id}`;
  return null;
}

export function thumbLink(thumb: string): string | null {
  const t = thumb.trim();
  if (!t) return null;
  const u = httpUrl(t);
  return u && u.startsWith('https:') ? u : null;
}
