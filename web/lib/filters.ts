import { NEGATIVE_TEXT, readNumber } from './numbers';
import { FILTER_FIELDS, type SearchFilters } from './types';

// What the form holds: every number as the typed text, everything else as the filter has it.
export type FilterFormState = {
  [K in keyof SearchFilters]: SearchFilters[K] extends number ? string : SearchFilters[K];
};

export const GENRES = [
  'Blues',
  'Brass & Military',
  "Children's",
  'Classical',
  'Electronic',
  'Folk, World, & Country',
  'Funk / Soul',
  'Hip Hop',
  'Jazz',
  'Latin',
  'Non-Music',
  'Pop',
  'Reggae',
  'Rock',
  'Stage & Screen',
] as const;

// The formats the Discogs API search also passes on; others still filter the catalogue.
export const FORMATS = ['Vinyl', 'CD', 'Cassette', 'CDr', 'File', 'DVD', 'Box Set', 'All Media'] as const;

export const TYPE_OPTIONS = [
  { value: 'release', label: 'Ediciones (release)' },
  { value: 'master', label: 'Solo masters' },
  { value: 'Todos', label: 'Todos los tipos' },
] as const;

export const YOUTUBE_OPTIONS = [
  { value: '', label: 'Da igual' },
  { value: 'Si', label: 'Con vídeos' },
  { value: 'No', label: 'Sin vídeos' },
] as const;

export const SORT_OPTIONS = [
  { value: '', label: 'Orden por defecto' },
  { value: 'year', label: 'Año, más reciente primero' },
  { value: 'added', label: 'Añadidos recientemente' },
] as const;

export function defaultFilterForm(now: Date = new Date()): FilterFormState {
  return {
    year_start: '1950',
    year_end: String(now.getFullYear()),
    sin_anyo: false,
    have_min: '0',
    have_max: '0',
    want_min: '0',
    want_max: '0',
    max_versions: '0',
    countries_selected: [],
    exclude_countries: [],
    formats_selected: [],
    type_selected: 'release',
    genres: [],
    styles: [],
    exclude_styles: [],
    strict_genre: false,
    strict_style: false,
    solo_en_venta: false,
    solo_sold_out: false,
    precio_minimo: '0',
    precio_maximo: '0',
    max_copias_venta: '0',
    tope_resultados: '500',
    youtube_status: '',
    new_releases_only: false,
    not_on_label_only: false,
    exclude_various: false,
    exclude_white_label: false,
    exclude_no_photo: false,
    rating_min: '0',
    rating_max: '0',
    sort_by: '',
  };
}

export type FilterErrors = Partial<Record<keyof FilterFormState, string>>;
export type BuildResult = { ok: true; filters: SearchFilters } | { ok: false; errors: FilterErrors };

function cleanList(list: readonly string[]): string[] {
  const out: string[] = [];
  for (const raw of list) {
    const v = raw.trim();
    if (v && !out.includes(v)) out.push(v);
  }
  return out;
}

const INTEGER_FIELDS = [
  'year_start',
  'year_end',
  'have_min',
  'have_max',
  'want_min',
  'want_max',
  'max_versions',
  'max_copias_venta',
  'tope_resultados',
] as const;
const DECIMAL_FIELDS = ['precio_minimo', 'precio_maximo'] as const;
const RATING_FIELDS = ['rating_min', 'rating_max'] as const;
// Counts and prices: the host reads 0 or less as "no bound", so a negative one means nothing.
const NOT_NEGATIVE = [
  ...INTEGER_FIELDS.filter((k) => !k.startsWith('year_')),
  'precio_minimo',
  'precio_maximo',
] as const;
// 0 is what an empty field reads as, and the seller search takes 0 to 9999 as "any year, or none".
export const YEAR_MIN = 0;
export const YEAR_MAX = 9999;
// The catalogue gives every required style (and genre) a condition of its own, whose planning
// grows far faster than the list: on the test catalogue 50 styles plan in about 0.1 s, 75 in
// 0.4 s, 100 in 1.3 s. Every list gets the same bound.
export const MAX_TAGS = 50;
const TAG_NOUN: Record<(typeof LIST_FIELDS)[number], string> = {
  countries_selected: 'países',
  exclude_countries: 'países',
  formats_selected: 'formatos',
  genres: 'géneros',
  styles: 'estilos',
  exclude_styles: 'estilos',
};
const BOOL_FIELDS = [
  'strict_genre',
  'strict_style',
  'sin_anyo',
  'solo_en_venta',
  'solo_sold_out',
  'new_releases_only',
  'not_on_label_only',
  'exclude_various',
  'exclude_white_label',
  'exclude_no_photo',
] as const;
const LIST_FIELDS = [
  'countries_selected',
  'exclude_countries',
  'formats_selected',
  'genres',
  'styles',
  'exclude_styles',
] as const;

// The full 32-key filter set in the host's declared order, or the reasons the form cannot make one.
export function buildFilters(form: FilterFormState): BuildResult {
  const errors: FilterErrors = {};
  const nums: Record<string, number> = {};
  const kinds = [
    [INTEGER_FIELDS, 'whole'],
    [DECIMAL_FIELDS, 'decimal'],
    [RATING_FIELDS, 'rating'],
  ] as const;
  for (const [keys, kind] of kinds) {
    for (const key of keys) {
      const v = readNumber(form[key], kind);
      if (typeof v === 'string') errors[key] = v;
      else nums[key] = v;
    }
  }
  for (const key of NOT_NEGATIVE) {
    if (!errors[key] && nums[key] < 0) errors[key] = NEGATIVE_TEXT;
  }
  if (!form.sin_anyo) {
    for (const key of ['year_start', 'year_end'] as const) {
      if (!errors[key] && (nums[key] < YEAR_MIN || nums[key] > YEAR_MAX)) errors[key] = `Escribe un año entre ${YEAR_MIN} y ${YEAR_MAX}`;
    }
  }
  for (const key of LIST_FIELDS) {
    if (cleanList(form[key]).length > MAX_TAGS) errors[key] = `Como mucho ${MAX_TAGS} ${TAG_NOUN[key]}`;
  }
  if (!form.sin_anyo && !errors.year_start && !errors.year_end && nums.year_start > nums.year_end) {
    errors.year_end = 'El año final es anterior al inicial';
  }
  const ranges: Array<[keyof FilterFormState, keyof FilterFormState]> = [
    ['have_min', 'have_max'],
    ['want_min', 'want_max'],
    ['precio_minimo', 'precio_maximo'],
    ['rating_min', 'rating_max'],
  ];
  for (const [lo, hi] of ranges) {
    if (!errors[lo] && !errors[hi] && nums[hi] > 0 && nums[lo] > nums[hi]) {
      errors[hi] = 'El máximo es menor que el mínimo';
    }
  }
  for (const key of ['rating_min', 'rating_max'] as const) {
    if (!errors[key] && (nums[key] < 0 || nums[key] > 5)) errors[key] = 'La valoración va de 0 a 5';
  }
  if (form.solo_en_venta && form.solo_sold_out) {
    errors.solo_sold_out = '«Solo en venta» y «Solo agotados» se excluyen';
  }
  if (Object.keys(errors).length > 0) return { ok: false, errors };

  const values: Record<string, unknown> = { ...nums };
  for (const key of BOOL_FIELDS) values[key] = form[key] === true;
  for (const key of LIST_FIELDS) values[key] = cleanList(form[key]);
  values.type_selected = form.type_selected;
  values.youtube_status = form.youtube_status;
  values.sort_by = form.sort_by;

  const filters = {} as Record<string, unknown>;
  for (const [key] of FILTER_FIELDS) filters[key] = values[key];
  return { ok: true, filters: filters as unknown as SearchFilters };
}
