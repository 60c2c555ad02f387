-- A synthetic catalogue in the schema `catalog`, shaped like one built from the public data
-- dumps: masters with several versions, genres with their styles, formats with descriptions,
-- weighted countries, labels, artists, videos, community counts and ratings. Every value comes
-- from a hash of the release id, so the same count always gives the same catalogue. The tables
-- are those of the test fixture's schema (tests/fixtures/pg/schema.sql), with the indexes of
-- sql/catalog_indexes.sql; their rows are stored in
-- release order, as a catalogue loaded from the dumps, release after release, has them.
-- psql variables: releases (how many), skewed (1: shaped as a real catalogue is, with years
-- peaking in the 1990s to 2010s and genres, countries and formats that follow the era; styles
-- lean to a few per genre. 0: every era alike).
\set ON_ERROR_STOP on
SET max_parallel_workers_per_gather = 0;
SET client_min_messages = warning;
DROP SCHEMA IF EXISTS catalog CASCADE;
\ir ../../tests/fixtures/pg/schema.sql
\ir ../../sql/catalog_indexes.sql

-- A uniform number in [0, 1) for a release and a purpose.
CREATE FUNCTION catalog.u(key bigint, salt integer) RETURNS double precision
  LANGUAGE sql IMMUTABLE PARALLEL SAFE
  AS $$ SELECT (hashint8(key * 1000003 + salt) & 2147483647)::double precision / 2147483648.0 $$;
-- One element of an array, picked by such a number.
CREATE FUNCTION catalog.pick(vals text[], x double precision) RETURNS text
  LANGUAGE sql IMMUTABLE PARALLEL SAFE
  AS $$ SELECT vals[1 + floor(x * cardinality(vals))::integer] $$;

\if :skewed
-- The era of a year (unknown years count as recent ones), whose pools give its values.
CREATE FUNCTION catalog.era(y integer) RETURNS integer LANGUAGE sql IMMUTABLE PARALLEL SAFE
  AS $$ SELECT CASE WHEN y IS NULL OR y = 0 THEN 2 WHEN y < 1970 THEN 0 WHEN y < 1990 THEN 1
                    WHEN y < 2005 THEN 2 ELSE 3 END $$;
-- Decades weighted as releases are: few before 1970, most from the 1990s on.
CREATE FUNCTION catalog.gen_year(u double precision, within double precision) RETURNS integer
  LANGUAGE sql IMMUTABLE PARALLEL SAFE
  AS $$ SELECT CASE WHEN u < 0.02 THEN 1950 + floor(within * 10)::integer
                    WHEN u < 0.07 THEN 1960 + floor(within * 10)::integer
                    WHEN u < 0.16 THEN 1970 + floor(within * 10)::integer
                    WHEN u < 0.27 THEN 1980 + floor(within * 10)::integer
                    WHEN u < 0.47 THEN 1990 + floor(within * 10)::integer
                    WHEN u < 0.69 THEN 2000 + floor(within * 10)::integer
                    WHEN u < 0.93 THEN 2010 + floor(within * 10)::integer
                    ELSE 2020 + floor(within * 6)::integer END $$;
-- The first styles of a genre are the common ones.
CREATE FUNCTION catalog.style_u(x double precision) RETURNS double precision LANGUAGE sql IMMUTABLE PARALLEL SAFE
  AS $$ SELECT power(x, 1.8) $$;
\else
CREATE FUNCTION catalog.era(y integer) RETURNS integer LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT -1 $$;
CREATE FUNCTION catalog.gen_year(u double precision, within double precision) RETURNS integer
  LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT 1950 + floor(power(u, 0.7) * 75)::integer $$;
CREATE FUNCTION catalog.style_u(x double precision) RETURNS double precision LANGUAGE sql IMMUTABLE PARALLEL SAFE
  AS $$ SELECT x $$;
\endif

-- Weighted pools by era (-1: every era): each value repeated as many times as its weight.
CREATE TABLE catalog.gen_pools (name text, era integer, vals text[], PRIMARY KEY (name, era));
INSERT INTO catalog.gen_pools
SELECT name, -1, array_agg(v ORDER BY ord, n)
FROM (VALUES
  ('country', 'US', 24, 1), ('country', 'UK', 14, 2), ('country', 'Germany', 11, 3), ('country', 'France', 6, 4),
  ('country', 'Japan', 5, 5), ('country', 'Italy', 4, 6), ('country', 'Netherlands', 4, 7),
  ('country', 'Canada', 3, 8), ('country', 'Europe', 6, 9), ('country', 'Spain', 3, 10),
  ('country', 'Sweden', 2, 11), ('country', 'Belgium', 2, 12), ('country', 'Australia', 2, 13),
  ('country', 'Brazil', 2, 14), ('country', 'Russia', 2, 15), ('country', 'Poland', 1, 16),
  ('country', 'Mexico', 1, 17), ('country', 'Argentina', 1, 18), ('country', 'Greece', 1, 19),
  ('country', 'Jamaica', 1, 20), ('country', 'Unknown', 1, 21), ('country', 'Worldwide', 1, 22),
  ('genre', 'Electronic', 30, 1), ('genre', 'Rock', 27, 2), ('genre', 'Pop', 12, 3), ('genre', 'Funk / Soul', 7, 4),
  ('genre', 'Jazz', 6, 5), ('genre', 'Hip Hop', 5, 6), ('genre', 'Folk, World, & Country', 4, 7),
  ('genre', 'Classical', 3, 8), ('genre', 'Reggae', 2, 9), ('genre', 'Latin', 2, 10), ('genre', 'Stage & Screen', 1, 11),
  ('genre', 'Blues', 1, 12),
  ('format', 'Vinyl', 46, 1), ('format', 'CD', 30, 2), ('format', 'File', 12, 3), ('format', 'Cassette', 8, 4),
  ('format', 'CDr', 2, 5), ('format', 'Box Set', 1, 6), ('format', 'Shellac', 1, 7)
) AS t(name, v, w, ord), generate_series(1, w) AS n
GROUP BY name;

INSERT INTO catalog.gen_pools
SELECT name, era, array_agg(v ORDER BY ord, n)
FROM (SELECT t.name, t.era, e.v, e.w::integer AS w, e.ord
      FROM (VALUES
  ('country', 0, 'US:35 UK:25 Germany:8 France:8 Italy:5 Japan:3 Netherlands:3 Canada:3 Jamaica:3 Brazil:2 Spain:2 Sweden:1 Australia:1 Argentina:1'),
  ('country', 1, 'US:26 UK:18 Germany:12 France:7 Japan:7 Italy:6 Netherlands:5 Canada:3 Spain:3 Brazil:2 Jamaica:2 Sweden:2 Greece:1 Australia:2 Russia:1 Mexico:1 Argentina:1 Belgium:2'),
  ('country', 2, 'US:22 UK:14 Germany:13 Europe:10 France:5 Japan:6 Italy:5 Netherlands:5 Belgium:3 Spain:3 Sweden:3 Canada:3 Australia:2 Russia:2 Poland:1 Brazil:1 Unknown:1'),
  ('country', 3, 'US:20 UK:12 Germany:10 Europe:12 Worldwide:8 Russia:4 France:5 Japan:5 Netherlands:4 Italy:4 Poland:3 Spain:2 Canada:3 Sweden:2 Australia:2 Unknown:2 Greece:1 Mexico:1'),
  ('genre', 0, 'Jazz:22 Pop:18 Rock:15 Classical:10 Folk,_World,_&_Country:10 Funk_/_Soul:8 Blues:5 Latin:5 Stage_&_Screen:4 Reggae:2 Electronic:1'),
  ('genre', 1, 'Rock:30 Pop:16 Funk_/_Soul:12 Jazz:10 Electronic:10 Reggae:5 Folk,_World,_&_Country:5 Classical:4 Latin:3 Hip_Hop:2 Stage_&_Screen:2 Blues:1'),
  ('genre', 2, 'Electronic:38 Rock:24 Pop:10 Hip_Hop:9 Funk_/_Soul:5 Jazz:4 Folk,_World,_&_Country:3 Reggae:2 Classical:2 Latin:2 Stage_&_Screen:1'),
  ('genre', 3, 'Electronic:42 Rock:22 Pop:10 Hip_Hop:8 Jazz:4 Funk_/_Soul:4 Folk,_World,_&_Country:4 Classical:2 Stage_&_Screen:2 Reggae:1 Latin:1'),
  ('format', 0, 'Vinyl:82 Shellac:14 Box_Set:2 Cassette:2'),
  ('format', 1, 'Vinyl:72 Cassette:20 CD:6 Box_Set:2'),
  ('format', 2, 'CD:58 Vinyl:22 Cassette:8 CDr:8 File:2 Box_Set:2'),
  ('format', 3, 'File:38 Vinyl:28 CD:25 CDr:4 Cassette:3 Box_Set:2')
      ) AS t(name, era, spec)
      CROSS JOIN LATERAL (SELECT replace(split_part(x, ':', 1), '_', ' ') AS v, split_part(x, ':', 2) AS w, ord
                          FROM unnest(string_to_array(t.spec, ' ')) WITH ORDINALITY AS x(x, ord)) AS e) AS t,
     generate_series(1, w) AS n
GROUP BY name, era;

CREATE TABLE catalog.gen_styles (genre text PRIMARY KEY, styles text[]);
INSERT INTO catalog.gen_styles VALUES
  ('Electronic', '{House,House,Techno,Techno,Ambient,Downtempo,Trance,Electro,Experimental,Synth-pop,"Drum n Bass",Disco,Breakbeat,IDM,Minimal}'),
  ('Rock', '{"Pop Rock","Pop Rock",Punk,"Alternative Rock","Hard Rock","Indie Rock","Psychedelic Rock",Prog,"Heavy Metal","Blues Rock",Garage,"Rock & Roll"}'),
  ('Pop', '{Ballad,Vocal,"Europop",Chanson,"Synth-pop","Indie Pop","Schlager","J-pop"}'),
  ('Funk / Soul', '{Soul,Funk,Disco,"Rhythm & Blues",Gospel,Neo-Soul}'),
  ('Jazz', '{"Jazz-Funk",Fusion,"Hard Bop","Free Jazz","Cool Jazz",Bop,"Soul-Jazz","Big Band",Modal}'),
  ('Hip Hop', '{"Boom Bap",Conscious,"Gangsta",Trip-Hop,Instrumental,"Pop Rap"}'),
  ('Folk, World, & Country', '{Folk,Country,Celtic,"Folk Rock",African,Bluegrass}'),
  ('Classical', '{Romantic,Baroque,Modern,Classical,Opera,Contemporary}'),
  ('Reggae', '{Roots Reggae,Dub,Dancehall,Ska,Rocksteady}'),
  ('Latin', '{Salsa,Cumbia,Bossa Nova,"Latin Jazz",Samba}'),
  ('Stage & Screen', '{Soundtrack,Score,Musical,Theme}'),
  ('Blues', '{"Chicago Blues","Delta Blues","Electric Blues","Country Blues"}');

CREATE TABLE catalog.gen_descriptions (format text PRIMARY KEY, descriptions text[]);
INSERT INTO catalog.gen_descriptions VALUES
  ('Vinyl', '{LP,LP,LP,Album,Album,"12\"","12\"","7\"",Single,EP,"45 RPM","33 ⅓ RPM",Reissue,Compilation,Promo,"Limited Edition","White Label","Test Pressing"}'),
  ('CD', '{Album,Album,Album,Compilation,Single,Maxi-Single,Enhanced,Promo,Reissue,Remastered}'),
  ('File', '{MP3,MP3,FLAC,WAV,Album,Single,EP}'),
  ('Cassette', '{Album,Album,Compilation,Single,Mixtape}'),
  ('CDr', '{Album,Promo,EP}'),
  ('Box Set', '{Compilation,"Limited Edition",Remastered}'),
  ('Shellac', '{"10\"",78 RPM}');

WITH base AS (
  SELECT r,
         catalog.u(r, 1) AS u_master, catalog.u(r, 2) AS u_mid, catalog.u(r, 3) AS u_year,
         catalog.u(r, 4) AS u_year_kind, catalog.u(r, 5) AS u_country, catalog.u(r, 6) AS u_artist,
         catalog.u(r, 7) AS u_various, catalog.u(r, 8) AS u_thumb, catalog.u(r, 9) AS u_have,
         catalog.u(r, 10) AS u_want, catalog.u(r, 11) AS u_sale, catalog.u(r, 12) AS u_price,
         catalog.u(r, 13) AS u_rating
  FROM generate_series(1, :releases) AS r
), shaped AS (
  SELECT b.*,
         floor(exp(b.u_have * 9.2))::bigint - 1 AS have_n,
         CASE WHEN b.u_year_kind < 0.03 THEN NULL
              WHEN b.u_year_kind < 0.05 THEN 0
              ELSE catalog.gen_year(b.u_year, catalog.u(b.r, 14)) END AS year_n
  FROM base b
)
INSERT INTO catalog.releases
SELECT r,
       CASE WHEN u_master < 0.55 THEN 1 + floor(power(u_mid, 1.6) * (:releases * 0.55 / 3.2))::integer END,
       'Release ' || r,
       CASE WHEN u_various < 0.04 THEN 'Various' ELSE 'Artist ' || (1 + floor(u_artist * 200000)::integer) END,
       year_n,
       CASE WHEN year_n IS NULL OR year_n = 0 THEN CASE WHEN u_year < 0.5 THEN (1960 + floor(u_year * 120)::integer) || '-01-01' END
            ELSE year_n || '-' || lpad((1 + floor(u_year_kind * 12)::integer)::text, 2, '0') || '-01' END,
       catalog.pick(pc.vals, u_country),
       CASE WHEN u_thumb < 0.05 THEN '' WHEN u_thumb < 0.12 THEN NULL WHEN u_thumb < 0.13 THEN 'https://img.example/images/spacer.gif'
            ELSE 'https://img.example/r/' || r || '-150.jpg' END,
       'https://www.example.com/release/' || r,
       CASE WHEN u_thumb < 0.05 OR u_thumb > 0.3 THEN
         jsonb_build_array(jsonb_build_object('uri150', 'https://img.example/r/' || r || '-150.jpg',
                                              'uri', 'https://img.example/r/' || r || '.jpg', 'type', 'primary')) END,
       have_n,
       floor(have_n * (0.1 + u_want * 1.4))::integer,
       CASE WHEN u_sale < 0.45 THEN 0 WHEN u_sale < 0.48 THEN NULL ELSE floor(exp((u_sale - 0.48) / 0.52 * 4.5))::integer END,
       CASE WHEN u_sale >= 0.48 THEN round((1.5 + exp(u_price * 5.2))::numeric, 2) END,
       CASE WHEN have_n > 5 THEN round((2.2 + 2.8 * power(u_rating, 0.6))::numeric, 2) END,
       floor(have_n * 0.04 * u_rating)::integer
FROM shaped JOIN catalog.gen_pools pc ON pc.name = 'country' AND pc.era = catalog.era(year_n);

INSERT INTO catalog.master_version_counts
SELECT master_id, count(*) FROM catalog.releases WHERE master_id IS NOT NULL GROUP BY master_id;
-- The main release is usually the first version, sometimes another one.
INSERT INTO catalog.masters
SELECT master_id, CASE WHEN catalog.u(master_id, 30) < 0.8 THEN min(release_id) ELSE max(release_id) END
FROM catalog.releases WHERE master_id IS NOT NULL GROUP BY master_id;

INSERT INTO catalog.new_releases
SELECT release_id FROM catalog.releases WHERE catalog.u(release_id, 40) < 0.02;

-- The era of a release as the pools know it (its stated year, or the year of its date).
CREATE TABLE catalog.gen_eras AS
SELECT release_id AS r, catalog.era(COALESCE(NULLIF(year, 0), substring(released FROM 1 FOR 4)::integer)) AS era
FROM catalog.releases;

INSERT INTO catalog.release_genres
SELECT DISTINCT r, catalog.pick(p.vals, catalog.u(r, 50 + s))
FROM catalog.gen_eras e
CROSS JOIN generate_series(1, 3) AS s
JOIN catalog.gen_pools p ON p.name = 'genre' AND p.era = e.era
WHERE s = 1 OR (s = 2 AND catalog.u(r, 49) < 0.35) OR (s = 3 AND catalog.u(r, 49) < 0.08)
ORDER BY 1;

INSERT INTO catalog.release_styles
SELECT DISTINCT g.release_id, catalog.pick(gs.styles, catalog.style_u(catalog.u(g.release_id * 16 + s, 60 + length(g.genre))))
FROM catalog.release_genres g
JOIN catalog.gen_styles gs ON gs.genre = g.genre
CROSS JOIN generate_series(1, 3) AS s
WHERE s = 1 AND catalog.u(g.release_id, 59) < 0.93 OR s = 2 AND catalog.u(g.release_id, 58) < 0.5
   OR s = 3 AND catalog.u(g.release_id, 57) < 0.15
ORDER BY 1;

INSERT INTO catalog.release_formats
SELECT r, catalog.pick(p.vals, catalog.u(r, 70 + s)),
       CASE WHEN catalog.u(r, 79 + s) < 0.1 THEN (ARRAY['180g', 'Red', 'Clear', 'Test Pressing', 'Gatefold'])[1 + floor(catalog.u(r, 78) * 5)::integer] END
FROM catalog.gen_eras e
CROSS JOIN generate_series(1, 2) AS s
JOIN catalog.gen_pools p ON p.name = 'format' AND p.era = e.era
WHERE s = 1 OR catalog.u(r, 77) < 0.07
ORDER BY 1;

INSERT INTO catalog.release_format_descriptions
SELECT DISTINCT f.release_id, catalog.pick(d.descriptions, catalog.u(f.release_id * 8 + s, 90))
FROM catalog.release_formats f
JOIN catalog.gen_descriptions d ON d.format = f.format_name
CROSS JOIN generate_series(1, 3) AS s
WHERE s = 1 OR s = 2 AND catalog.u(f.release_id, 91) < 0.7 OR s = 3 AND catalog.u(f.release_id, 92) < 0.3
ORDER BY 1;

INSERT INTO catalog.release_labels
SELECT r, CASE WHEN catalog.u(r, 100) < 0.03 THEN 'Not On Label'
               WHEN catalog.u(r, 100) < 0.04 THEN 'Not On Label (Artist ' || r % 1000 || ' Self-released)'
               ELSE 'Label ' || (1 + floor(power(catalog.u(r, 101 + s), 2) * 60000)::integer) END
FROM generate_series(1, :releases) AS r
CROSS JOIN generate_series(1, 2) AS s
WHERE s = 1 OR catalog.u(r, 103) < 0.15
ORDER BY 1;

INSERT INTO catalog.release_artists
SELECT release_id, CASE WHEN artists_sort = 'Various' THEN 'Various' ELSE artists_sort END FROM catalog.releases
UNION ALL
SELECT release_id, 'Artist ' || (1 + floor(catalog.u(release_id, 110) * 200000)::integer)
FROM catalog.releases WHERE catalog.u(release_id, 111) < 0.2
ORDER BY 1;

INSERT INTO catalog.release_videos
SELECT r, 'https://video.example/' || r || '-' || s
FROM generate_series(1, :releases) AS r CROSS JOIN generate_series(1, 3) AS s
WHERE catalog.u(r, 120) < CASE s WHEN 1 THEN 0.4 WHEN 2 THEN 0.15 ELSE 0.05 END
ORDER BY 1;

DROP TABLE catalog.gen_pools, catalog.gen_styles, catalog.gen_descriptions, catalog.gen_eras;
DROP FUNCTION catalog.pick(text[], double precision), catalog.u(bigint, integer), catalog.era(integer),
  catalog.gen_year(double precision, double precision), catalog.style_u(double precision);
-- As a catalogue that has been in use: statistics gathered and the visibility map set, so that
-- an index that holds every column a statement reads is read without visiting the table.
VACUUM ANALYZE;
