import { rowsToCsv } from './csv';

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

const COLUMNS: (keyof BandcampRelease)[] = [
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

function str(v: unknown): string {
  return typeof v === 'string' ? v : '';
}
function optNum(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}
function strList(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
}

// A release read from a value of unknown shape: missing fields are empty, never a crash.
export function toBandcampRelease(value: unknown): BandcampRelease {
  const v = (value && typeof value === 'object' ? value : {}) as Record<string, unknown>;
  return {
    title: str(v.title),
    artist: str(v.artist),
    uri: str(v.uri),
    releaseType: str(v.releaseType),
    tags: strList(v.tags),
    matchedTags: strList(v.matchedTags),
    releaseDate: str(v.releaseDate),
    year: optNum(v.year),
    label: str(v.label),
    location: str(v.location),
    price: optNum(v.price),
    currency: str(v.currency),
    trackCount: optNum(v.trackCount),
    thumb: str(v.thumb),
    description: str(v.description),
    supportersCount: optNum(v.supportersCount),
    supportersCountType: str(v.supportersCountType),
    sourcePosition: optNum(v.sourcePosition) ?? 0,
    error: str(v.error),
  };
}

export function bandcampToCsv(rows: readonly BandcampRelease[]): string {
  return rowsToCsv(COLUMNS, rows);
}

export function priceText(r: BandcampRelease): string {
  if (r.price === null) return '';
  return `${r.price.toFixed(2)}${r.currency ? ` ${r.currency}` : ''}`;
}

// Progress as the host reports it: the discovery phase, then the pages of every release.
export interface BandcampProgress {
  phase: string;
  message: string;
  available: number | null;
  discovered: number | null;
  processed: number | null;
  pending: number | null;
  errors: number | null;
}

export function readBandcampProgress(payload: unknown, before: BandcampProgress | null): BandcampProgress {
  const p = (payload && typeof payload === 'object' ? payload : {}) as Record<string, unknown>;
  const keep = <K extends keyof BandcampProgress>(k: K, v: BandcampProgress[K] | null) => v ?? before?.[k] ?? null;
  return {
    phase: str(p.phase) || before?.phase || '',
    message: str(p.message) || before?.message || '',
    available: keep('available', optNum(p.available)),
    discovered: keep('discovered', optNum(p.discovered)),
    processed: keep('processed', optNum(p.processed)),
    pending: keep('pending', optNum(p.pending)),
    errors: keep('errors', optNum(p.errors)),
  };
}
