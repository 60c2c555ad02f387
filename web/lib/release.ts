import type { DiscogsRelease, ResultRow } from './types';
import { num, obj, optStr, str, strList } from './values';

// A row read from a card of unknown shape: a malformed card yields empty fields, never a crash.
export function toRelease(card: unknown): DiscogsRelease {
  const { idx: _, ...release } = toRow(card, 0);
  return release;
}

// Values that repeat across the rows of one search, each kept once: genres, styles, formats
// and country come in a few hundred combinations over 100,000 rows, and a row holds little else.
// A list is found by walking its strings, a map a step, which makes no key text for it.
interface ListStep {
  list: string[] | undefined;
  next: Map<string, ListStep>;
}
export interface SharedValues {
  texts: Map<string, string>;
  lists: ListStep;
}

export function sharedValues(): SharedValues {
  return { texts: new Map(), lists: { list: undefined, next: new Map() } };
}

function sharedList(seen: SharedValues | undefined, v: string[]): string[] {
  if (!seen) return v;
  let step = seen.lists;
  for (const s of v) {
    let n = step.next.get(s);
    if (n === undefined) {
      n = { list: undefined, next: new Map() };
      step.next.set(s, n);
    }
    step = n;
  }
  if (step.list !== undefined) return step.list;
  step.list = v;
  return v;
}

function sharedText(seen: SharedValues | undefined, v: string): string {
  if (!seen) return v;
  const had = seen.texts.get(v);
  if (had !== undefined) return had;
  seen.texts.set(v, v);
  return v;
}

// A result row in one object, made straight from the card: one per streamed item.
export function toRow(card: unknown, idx: number, seen?: SharedValues): ResultRow {
  const c = obj(card);
  return {
    title: str(c.title),
    artist: str(c.artist),
    year: num(c.year),
    have: num(c.have),
    want: num(c.want),
    genres: sharedList(seen, strList(c.genres)),
    styles: sharedList(seen, strList(c.styles)),
    formats: sharedList(seen, strList(c.formats)),
    country: sharedText(seen, str(c.country)),
    has_youtube: c.has_youtube === true,
    num_for_sale: num(c.num_for_sale) ?? 0,
    lowest_price: num(c.lowest_price),
    rating: num(c.rating),
    uri: str(c.uri),
    thumb: str(c.thumb),
    listing_id: num(c.listing_id),
    release_id: num(c.release_id),
    condition: optStr(c.condition),
    version_count: num(c.version_count),
    unchanged: c.unchanged === true,
    idx,
  };
}

const DISCOGS_SITE = 'https://www.discogs.com';

// Catalogue rows carry no release id of their own; their address ends in /release/ID.
export function rowReleaseId(row: Pick<DiscogsRelease, 'release_id' | 'uri'>): number | null {
  if (row.release_id !== null) return row.release_id > 0 ? row.release_id : null;
  const m = /\/release\/(\d+)(?:[-/?#]|$)/.exec(row.uri);
  const n = m ? Number(m[1]) : NaN;
  return Number.isSafeInteger(n) && n > 0 ? n : null;
}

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
