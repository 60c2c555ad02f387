/*
 * Reads PostgreSQL result rows into three kinds of record: full result rows, candidates for live
 * completion, and seller enrichment records. For each kind, a lookup first resolves the column
 * names of one result, and the row reader then uses those columns for its rows, so columns must
 * not be carried over to a result with another layout. The seller part also holds its SQL and runs
 * it for a list of ids. An error ends the read at once, and in the seller part one bad row means
 * no map at all.
 */
#include "sources/catalog_rows.hpp"

#include <cmath>

namespace tovenal_desktop_lib::sources {

using records::DiscogsRelease;

namespace {

// Fills each slot of a table of (slot, (name, expected kind)) and stops at the first column that
// does not fit, so the table's order decides which error is reported. The slots point into the
// caller's struct, which is partly filled on failure; the callers here return the error and drop
// it.
template <class Slots>
Result<void> find_columns(const PGresult* res, const Slots& wanted) {
  for (const auto& [slot, column] : wanted)
    *slot = TOVENAL_TRY_VALUE(pg::find_column(res, column.first, column.second));
  return {};
}

// Null and an empty string come out the same here. Where the difference matters, as for title and
// images_json, the caller tests for null first.
std::string text_or_empty(const PGresult* res, int row, pg::Column col) {
  return pg::is_null(res, row, col) ? std::string() : std::string(pg::text_value(res, row, col));
}

Error null_column(std::string_view name) {
  return fail("error retrieving column " + std::string(name) + ": unexpected null value");
}

}  // namespace

Result<CatalogRowColumns> catalog_row_columns(const PGresult* res) {
  CatalogRowColumns c;
  using pg::Kind;
  // Lookup is by name, so the order of the SELECT list does not matter, but each name has to be
  // there. A statement that skips the tag lists still needs genres, styles and formats as columns.
  const std::pair<pg::Column*, std::pair<const char*, Kind>> wanted[] = {
      {&c.title, {"title", Kind::Text}},
      {&c.artists_sort, {"artists_sort", Kind::Text}},
      {&c.year, {"year", Kind::Integer}},
      {&c.have, {"have", Kind::Integer}},
      {&c.want, {"want", Kind::Integer}},
      {&c.genres, {"genres", Kind::TextArray}},
      {&c.styles, {"styles", Kind::TextArray}},
      {&c.formats, {"formats", Kind::TextArray}},
      {&c.country, {"country", Kind::Text}},
      {&c.has_youtube, {"has_youtube", Kind::Boolean}},
      {&c.num_for_sale, {"num_for_sale", Kind::Integer}},
      {&c.lowest_price, {"lowest_price", Kind::Double}},
      {&c.uri, {"uri", Kind::Text}},
      {&c.thumb, {"thumb", Kind::Text}},
  };
  TOVENAL_CHECK(find_columns(res, wanted));
  return c;
}

// The row may be a reused one, so each field handled here has to be written on the null path too;
// otherwise it would keep the previous row's value. On failure the row is left part new and part
// old and must not be used.
Result<void> read_catalog_row(const PGresult* res, int row, const CatalogRowColumns& c, DiscogsRelease& r) {
  auto assign_text = [&](pg::Column col, std::string& out) {
    if (pg::is_null(res, row, col)) out.clear();
    else out.assign(pg::text_value(res, row, col));
  };
  // Has to come before assign_text, which would turn a null title into an empty one without an
  // error.
  if (pg::is_null(res, row, c.title)) return null_column("title");
  assign_text(c.title, r.title);
  assign_text(c.artists_sort, r.artist);
  // A null stays an empty optional for these three, so an unknown have or want is kept apart from
  // a real 0.
  const std::pair<std::optional<int64_t>*, std::pair<pg::Column, const char*>> ints[] = {
      {&r.year, {c.year, "year"}}, {&r.have, {c.have, "have"}}, {&r.want, {c.want, "want"}}};
  for (const auto& [slot, col] : ints) *slot = TOVENAL_TRY_VALUE(pg::int_value(res, row, col.first, col.second));
  const std::pair<std::vector<std::string>*, std::pair<pg::Column, const char*>> lists[] = {
      {&r.genres, {c.genres, "genres"}}, {&r.styles, {c.styles, "styles"}}, {&r.formats, {c.formats, "formats"}}};
  for (const auto& [slot, col] : lists) {
    // A null array reads as an empty list here, whereas the seller reader below rejects it.
    // Clearing also keeps the vector's storage for the next row.
    if (pg::is_null(res, row, col.first)) {
      slot->clear();
      continue;
    }
    auto v = pg::parse_text_array_into(pg::text_value(res, row, col.first), *slot);
    if (!v) return fail("error retrieving column " + std::string(col.second) + ": " + v.error());
  }
  assign_text(c.country, r.country);
  r.has_youtube = pg::bool_value(res, row, c.has_youtube).value_or(false);
  // Unlike have and want, a null count of copies for sale becomes 0, just as a null has_youtube
  // becomes false.
  r.num_for_sale = TOVENAL_TRY_VALUE(pg::int_value(res, row, c.num_for_sale, "num_for_sale")).value_or(0);
  r.lowest_price = TOVENAL_TRY_VALUE(pg::double_value(res, row, c.lowest_price, "lowest_price"));
  assign_text(c.uri, r.uri);
  assign_text(c.thumb, r.thumb);
  return {};
}

// Starts from a fresh row, so fields without a column here keep their defaults. A loop over many
// rows can call read_catalog_row with one row instead and reuse its storage.
Result<DiscogsRelease> catalog_row_to_result(const PGresult* res, int row, const CatalogRowColumns& c) {
  DiscogsRelease r;
  TOVENAL_CHECK(read_catalog_row(res, row, c, r));
  return r;
}

Result<CatalogCandidateColumns> catalog_candidate_columns(const PGresult* res) {
  CatalogCandidateColumns c;
  using pg::Kind;
  // The column images_json must exist even though its value may be null, so rows from the two-step
  // read fit only when image_list was asked for.
  const std::pair<pg::Column*, std::pair<const char*, Kind>> wanted[] = {
      {&c.release_id, {"release_id", Kind::Integer}}, {&c.images_json, {"images_json", Kind::Text}},
      {&c.thumb, {"thumb", Kind::Text}},              {&c.uri, {"uri", Kind::Text}},
      {&c.artists_sort, {"artists_sort", Kind::Text}}, {&c.title, {"title", Kind::Text}},
  };
  TOVENAL_CHECK(find_columns(res, wanted));
  return c;
}

Result<CatalogCandidate> catalog_row_to_candidate(const PGresult* res, int row, const CatalogCandidateColumns& c) {
  CatalogCandidate out;
  TOVENAL_TRY(id, pg::int_value(res, row, c.release_id, "release_id"));
  // A null id comes back as an empty optional, not as an error, so it needs this test before it is
  // dereferenced.
  if (!id) return null_column("release_id");
  out.release_id = *id;
  if (pg::is_null(res, row, c.title)) return null_column("title");
  out.title = text_or_empty(res, row, c.title);
  // Left unset on null, so that a missing image list differs from one stored as empty text.
  if (!pg::is_null(res, row, c.images_json)) out.images_json = std::string(pg::text_value(res, row, c.images_json));
  out.thumb = text_or_empty(res, row, c.thumb);
  out.uri = text_or_empty(res, row, c.uri);
  out.artists_sort = text_or_empty(res, row, c.artists_sort);
  return out;
}

}  // namespace tovenal_desktop_lib::sources

namespace tovenal_desktop_lib::sources {

namespace {

// Tags are gathered in subqueries rather than joins: a release with 3 genres and 2 styles stays
// one row instead of becoming 6. ARRAY_AGG over no rows is null, so each list falls back to an
// empty array, which the row reader needs because it rejects null lists. The indents only lay the
// text out.
std::string seller_catalog_query() {
  const std::string i13(13, ' '), i15(15, ' '), i17(17, ' '), i19(19, ' ');
  // A stored year wins unless it is null or 0; then the leading digits of released are used, so
  // '1987-05-00' gives 1987 and 'May 1987' gives null. NULLIF removes an empty rating, on which
  // the cast would fail. The version count falls back to 1 both for a release without a master and
  // for a master without a count, so it is not null. The LEFT JOIN keeps those releases in the
  // result.
  const std::vector<std::pair<const std::string*, const char*>> lines = {
      {&i15, "r.release_id,"},
      {&i15, "r.master_id,"},
      {&i15, "r.title,"},
      {&i15, "COALESCE(r.artists_sort, '') AS artist,"},
      {&i15, "CASE"},
      {&i17, "WHEN r.year IS NOT NULL AND r.year <> 0 THEN r.year"},
      {&i17, "WHEN COALESCE(r.released, '') ~ '^[0-9]{4}' THEN SUBSTRING(r.released FROM 1 FOR 4)::integer"},
      {&i17, "ELSE NULL"},
      {&i15, "END AS year,"},
      {&i15, "COALESCE(r.country, '') AS country,"},
      {&i15, "COALESCE(r.thumb, '') AS thumb,"},
      {&i15, "COALESCE(r.uri, '') AS uri,"},
      {&i15, "r.have,"},
      {&i15, "r.want,"},
      {&i15, "NULLIF(r.community_json->'rating'->>'average', '')::DOUBLE PRECISION AS rating,"},
      {&i15,
       "COALESCE(mvc.version_count, CASE WHEN r.master_id IS NULL THEN 1 ELSE NULL END, 1) AS version_count,"},
      {&i15, "EXISTS (SELECT 1 FROM catalog.release_videos rv WHERE rv.release_id = r.release_id) AS has_youtube,"},
      {&i15,
       "EXISTS (SELECT 1 FROM catalog.release_labels rl WHERE rl.release_id = r.release_id AND "
       "LOWER(rl.label_name) LIKE 'not on label%') AS is_not_on_label,"},
      {&i15,
       "COALESCE((SELECT ARRAY_AGG(DISTINCT rg.genre ORDER BY rg.genre) FROM catalog.release_genres rg WHERE "
       "rg.release_id = r.release_id), ARRAY[]::TEXT[]) AS genres,"},
      {&i15,
       "COALESCE((SELECT ARRAY_AGG(DISTINCT rs.style ORDER BY rs.style) FROM catalog.release_styles rs WHERE "
       "rs.release_id = r.release_id), ARRAY[]::TEXT[]) AS styles,"},
      {&i15, "COALESCE(("},
      {&i17, "SELECT ARRAY_AGG(DISTINCT value ORDER BY value)"},
      {&i17, "FROM ("},
      {&i19, "SELECT rf.format_name AS value FROM catalog.release_formats rf WHERE rf.release_id = r.release_id"},
      {&i19, "UNION"},
      {&i19,
       "SELECT rfd.description AS value FROM catalog.release_format_descriptions rfd WHERE rfd.release_id = "
       "r.release_id"},
      {&i19, "UNION"},
      {&i19,
       "SELECT rf.format_text AS value FROM catalog.release_formats rf WHERE rf.release_id = r.release_id AND "
       "rf.format_text IS NOT NULL"},
      {&i17, ") format_values"},
      {&i15, "), ARRAY[]::TEXT[]) AS formats"},
      {&i13, "FROM catalog.releases r"},
      {&i13, "LEFT JOIN catalog.master_version_counts mvc ON mvc.master_id = r.master_id"},
      {&i13, "WHERE r.release_id = ANY($1::BIGINT[])"},
  };
  std::string sql = "SELECT";
  for (const auto& [indent, text] : lines) sql += "\n" + *indent + text;
  return sql;
}

Error column_error(std::string_view column, std::string_view reason) {
  return fail("error retrieving column " + std::string(column) + ": " + std::string(reason));
}

}  // namespace

// Built during static initialisation, so another source file's static initialisers cannot rely on
// it being filled yet.
const std::string kSellerCatalogQuery = seller_catalog_query();

Result<SellerReleaseColumns> seller_release_columns(const PGresult* res) {
  SellerReleaseColumns c;
  using pg::Kind;
  // These names are the aliases given in the seller statement; renaming one there means renaming
  // it here as well.
  const std::pair<pg::Column*, std::pair<const char*, Kind>> wanted[] = {
      {&c.release_id, {"release_id", Kind::Integer}},
      {&c.master_id, {"master_id", Kind::Integer}},
      {&c.title, {"title", Kind::Text}},
      {&c.artist, {"artist", Kind::Text}},
      {&c.year, {"year", Kind::Integer}},
      {&c.country, {"country", Kind::Text}},
      {&c.thumb, {"thumb", Kind::Text}},
      {&c.uri, {"uri", Kind::Text}},
      {&c.have, {"have", Kind::Integer}},
      {&c.want, {"want", Kind::Integer}},
      {&c.rating, {"rating", Kind::Double}},
      {&c.version_count, {"version_count", Kind::Integer}},
      {&c.has_youtube, {"has_youtube", Kind::Boolean}},
      {&c.is_not_on_label, {"is_not_on_label", Kind::Boolean}},
      {&c.genres, {"genres", Kind::TextArray}},
      {&c.styles, {"styles", Kind::TextArray}},
      {&c.formats, {"formats", Kind::TextArray}},
  };
  TOVENAL_CHECK(find_columns(res, wanted));
  return c;
}

// Text, boolean and list columns reject null, while the integer helper passes it on as an empty
// optional, which suits master_id, year, have and want. The statement supplies a value for most of
// the others, but title comes straight from its table, so a null title fails the row.
Result<records::CatalogSellerRelease> catalog_release_from_row(const PGresult* res, int row,
                                                               const SellerReleaseColumns& c) {
  records::CatalogSellerRelease r;
  auto required = [&](pg::Column col, std::string_view name) -> Result<void> {
    if (pg::is_null(res, row, col)) return column_error(name, "unexpected null value");
    return {};
  };
  auto integer = [&](pg::Column col, std::string_view name) { return pg::int_value(res, row, col, name); };
  auto text = [&](pg::Column col, std::string_view name) -> Result<std::string> {
    TOVENAL_CHECK(required(col, name));
    return std::string(pg::text_value(res, row, col));
  };
  auto boolean = [&](pg::Column col, std::string_view name) -> Result<bool> {
    TOVENAL_CHECK(required(col, name));
    // The dereference relies on the null check just above it.
    return *pg::bool_value(res, row, col);
  };
  auto list = [&](pg::Column col, std::string_view name) -> Result<std::vector<std::string>> {
    TOVENAL_CHECK(required(col, name));
    auto v = pg::parse_text_array(pg::text_value(res, row, col));
    if (!v) return column_error(name, v.error());
    return v;
  };

  // Read in declared order, so the first bad column is the one named.
  TOVENAL_CHECK(required(c.release_id, "release_id"));
  // Dereferenced without a test of its own, which holds only because the required call before it
  // has ruled out null. The same pairing is used for version_count.
  r.release_id = *TOVENAL_TRY_VALUE(integer(c.release_id, "release_id"));
  r.master_id = TOVENAL_TRY_VALUE(integer(c.master_id, "master_id"));
  r.title = TOVENAL_TRY_VALUE(text(c.title, "title"));
  r.artist = TOVENAL_TRY_VALUE(text(c.artist, "artist"));
  r.year = TOVENAL_TRY_VALUE(integer(c.year, "year"));
  r.country = TOVENAL_TRY_VALUE(text(c.country, "country"));
  r.thumb = TOVENAL_TRY_VALUE(text(c.thumb, "thumb"));
  r.uri = TOVENAL_TRY_VALUE(text(c.uri, "uri"));
  r.have = TOVENAL_TRY_VALUE(integer(c.have, "have"));
  r.want = TOVENAL_TRY_VALUE(integer(c.want, "want"));
  TOVENAL_TRY(rating, pg::double_value(res, row, c.rating, "rating"));
  // A stored NaN or infinity would pass or fail every rating bound by accident.
  r.rating = rating && std::isfinite(*rating) ? rating : std::nullopt;
  TOVENAL_CHECK(required(c.version_count, "version_count"));
  r.version_count = *TOVENAL_TRY_VALUE(integer(c.version_count, "version_count"));
  r.has_youtube = TOVENAL_TRY_VALUE(boolean(c.has_youtube, "has_youtube"));
  r.is_not_on_label = TOVENAL_TRY_VALUE(boolean(c.is_not_on_label, "is_not_on_label"));
  r.genres = TOVENAL_TRY_VALUE(list(c.genres, "genres"));
  r.styles = TOVENAL_TRY_VALUE(list(c.styles, "styles"));
  r.formats = TOVENAL_TRY_VALUE(list(c.formats, "formats"));
  return r;
}

Result<records::CatalogReleaseMap> collect_catalog_release_map_from_rows(const PGresult* res) {
  TOVENAL_TRY(cols, seller_release_columns(res));
  records::CatalogReleaseMap out;
  const int rows = PQntuples(res);
  // The row count is an upper limit for the map's size, since rows with the same id share one
  // entry.
  out.reserve(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    TOVENAL_TRY(release, catalog_release_from_row(res, i, cols));
    // Copied out before the record is moved into the map on the next line.
    int64_t id = release.release_id;
    out.insert_or_assign(id, std::move(release));
  }
  return out;
}

Result<records::CatalogReleaseMap> query_local_catalog_releases(PGconn* conn,
                                                                const std::vector<int64_t>& release_ids) {
  // Writes the ids as a PostgreSQL array literal: 7 and 12 give "{7,12}". An empty list gives
  // "{}", which matches no row, so the statement still runs and the map comes back empty. Only
  // digits, minus signs and commas can occur between the braces, so nothing needs quoting.
  std::string ids = "{";
  for (size_t i = 0; i < release_ids.size(); ++i) {
    if (i) ids += ',';
    ids += std::to_string(release_ids[i]);
  }
  ids += '}';
  // The whole array is one parameter, so the statement's text is the same for any number of ids.
  // An id given twice still selects its release once, because ANY only tests membership.
  TOVENAL_TRY(res, pg::exec(conn, kSellerCatalogQuery, {ids}));
  // The records hold their own copies of the texts, so they stay valid once the result goes away
  // at the end of this function.
  return collect_catalog_release_map_from_rows(res.get());
}

}  // namespace tovenal_desktop_lib::sources
