// Records exchanged with the host, with the host's own keys.

export interface SearchFilters {
  year_start: number;
  year_end: number;
  have_min: number;
  have_max: number;
  want_min: number;
  want_max: number;
  max_versions: number;
  countries_selected: string[];
  exclude_countries: string[];
  formats_selected: string[];
  type_selected: string;
  genres: string[];
  styles: string[];
  exclude_styles: string[];
  strict_genre: boolean;
  strict_style: boolean;
  sin_anyo: boolean;
  solo_en_venta: boolean;
  solo_sold_out: boolean;
  precio_minimo: number;
  precio_maximo: number;
  max_copias_venta: number;
  tope_resultados: number;
  youtube_status: string;
  new_releases_only: boolean;
  not_on_label_only: boolean;
  exclude_various: boolean;
  exclude_white_label: boolean;
  exclude_no_photo: boolean;
  rating_min: number;
  rating_max: number;
  sort_by: string;
}

export type FilterKind = 'i64' | 'f64' | 'bool' | 'text' | 'list';

// Declared order of the host's filter record, with the kind the host reads each key as.
export const FILTER_FIELDS: ReadonlyArray<readonly [keyof SearchFilters, FilterKind]> = [
  ['year_start', 'i64'],
  ['year_end', 'i64'],
  ['have_min', 'i64'],
  ['have_max', 'i64'],
  ['want_min', 'i64'],
  ['want_max', 'i64'],
  ['max_versions', 'i64'],
  ['countries_selected', 'list'],
  ['exclude_countries', 'list'],
  ['formats_selected', 'list'],
  ['type_selected', 'text'],
  ['genres', 'list'],
  ['styles', 'list'],
  ['exclude_styles', 'list'],
  ['strict_genre', 'bool'],
  ['strict_style', 'bool'],
  ['sin_anyo', 'bool'],
  ['solo_en_venta', 'bool'],
  ['solo_sold_out', 'bool'],
  ['precio_minimo', 'f64'],
  ['precio_maximo', 'f64'],
  ['max_copias_venta', 'i64'],
  ['tope_resultados', 'i64'],
  ['youtube_status', 'text'],
  ['new_releases_only', 'bool'],
  ['not_on_label_only', 'bool'],
  ['exclude_various', 'bool'],
  ['exclude_white_label', 'bool'],
  ['exclude_no_photo', 'bool'],
  ['rating_min', 'f64'],
  ['rating_max', 'f64'],
  ['sort_by', 'text'],
];

// One result row as the host writes it into "item" events and cached items.
export interface DiscogsRelease {
  title: string;
  artist: string;
  year: number | null;
  have: number | null;
  want: number | null;
  genres: string[];
  styles: string[];
  formats: string[];
  country: string;
  has_youtube: boolean;
  num_for_sale: number;
  lowest_price: number | null;
  rating: number | null;
  uri: string;
  thumb: string;
  listing_id: number | null;
  release_id: number | null;
  condition: string | null;
  version_count: number | null;
  unchanged: boolean;
}

export interface ResultRow extends DiscogsRelease {
  idx: number;
}

export interface SavedSearchSummary {
  id: string;
  source: string;
  label: string;
  status: string;
  resultCount: number;
  favorite: boolean;
  createdAt: string;
  updatedAt: string;
  // Bandcamp only: the releases "Ver" shows (failed pages included) and those still waiting
  // for their page, counted when the list is read.
  fetchedCount?: number;
  pendingCount?: number;
}

export interface SavedSearchDetail extends SavedSearchSummary {
  resumeState: unknown;
  items: unknown[];
}

export type SavedSearchSource = 'discogs' | 'bandcamp';
