-- The indexes and statistics the searches read a catalogue by, for a catalogue that already
-- holds its tables and rows (schema `catalog`). It only adds what is missing, so it may be run
-- again at any time:
--   psql -v ON_ERROR_STOP=1 "DSN" -f catalog_indexes.sql
-- Plain SQL, without psql's own commands, so that a client library can send it as it is.

-- What exists already is skipped without a notice each.
SET client_min_messages = warning;

-- The companion tables by release: without them every release costs a scan of each.
CREATE INDEX IF NOT EXISTS releases_master_id_idx ON catalog.releases (master_id);
CREATE INDEX IF NOT EXISTS release_genres_release_id_idx ON catalog.release_genres (release_id);
CREATE INDEX IF NOT EXISTS release_styles_release_id_idx ON catalog.release_styles (release_id);
CREATE INDEX IF NOT EXISTS release_formats_release_id_idx ON catalog.release_formats (release_id);
CREATE INDEX IF NOT EXISTS release_format_descriptions_release_id_idx ON catalog.release_format_descriptions (release_id);
CREATE INDEX IF NOT EXISTS release_labels_release_id_idx ON catalog.release_labels (release_id);
CREATE INDEX IF NOT EXISTS release_artists_release_id_idx ON catalog.release_artists (release_id);
CREATE INDEX IF NOT EXISTS release_videos_release_id_idx ON catalog.release_videos (release_id);
-- The two orders of the releases by year (the expression exactly as the statement writes it),
-- so that the first matches are handed out without sorting every match. They carry the columns
-- every filter reads (the year and its date, the country, the community counts), so that the
-- matching ids come from the index alone, without visiting the wide rows of the table.
CREATE INDEX IF NOT EXISTS releases_by_year ON catalog.releases
  ((CASE WHEN year IS NOT NULL AND year <> 0 THEN year WHEN COALESCE(released, '') ~ '^[0-9]{4}'
    THEN SUBSTRING(released FROM 1 FOR 4)::integer ELSE NULL END), release_id)
  INCLUDE (year, released, country, have, want);
CREATE INDEX IF NOT EXISTS releases_by_year_desc ON catalog.releases
  ((CASE WHEN year IS NOT NULL AND year <> 0 THEN year WHEN COALESCE(released, '') ~ '^[0-9]{4}'
    THEN SUBSTRING(released FROM 1 FOR 4)::integer ELSE NULL END) DESC NULLS LAST, release_id DESC)
  INCLUDE (year, released, country, have, want);
-- The releases of a genre or a style, found without reading the whole table when that value is
-- the narrowest condition of a filter.
CREATE INDEX IF NOT EXISTS release_genres_by_value ON catalog.release_genres (LOWER(genre), release_id);
CREATE INDEX IF NOT EXISTS release_styles_by_value ON catalog.release_styles (LOWER(style), release_id);
-- The filters compare lower-cased values; without statistics on those expressions the planner
-- guesses how many rows match and can pick a plan many times slower.
CREATE STATISTICS IF NOT EXISTS catalog.releases_country_lower ON (LOWER(COALESCE(country, ''))) FROM catalog.releases;
CREATE STATISTICS IF NOT EXISTS catalog.release_genres_lower ON (LOWER(genre)) FROM catalog.release_genres;
CREATE STATISTICS IF NOT EXISTS catalog.release_styles_lower ON (LOWER(style)) FROM catalog.release_styles;
CREATE STATISTICS IF NOT EXISTS catalog.release_formats_lower ON (LOWER(format_name)) FROM catalog.release_formats;
CREATE STATISTICS IF NOT EXISTS catalog.release_format_descriptions_lower ON (LOWER(description))
  FROM catalog.release_format_descriptions;

-- The new statistics are empty until gathered.
ANALYZE catalog.releases, catalog.release_genres, catalog.release_styles, catalog.release_formats,
  catalog.release_format_descriptions;
