// Seller enrichment rows from the real test catalogue: the statement over the fixture, and the
// row reader over literal rows whose column types are chosen per case.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "sources/catalog_rows.hpp"
#include "support/catalog_db.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::sources;
using records::CatalogSellerRelease;
using test_support::connect_test_db;

namespace {

TEST(SellerCatalogQuery, TextShape) {
  // Pins the exact length, so any edit to the statement, even in its white space, has to be
  // matched here.
  EXPECT_EQ(kSellerCatalogQuery.size(), 2242u);
  EXPECT_EQ(kSellerCatalogQuery.rfind("SELECT\n               r.release_id,\n", 0), 0u);
  EXPECT_NE(kSellerCatalogQuery.find("\n                 ELSE NULL\n               END AS year,\n"), std::string::npos);
  EXPECT_NE(kSellerCatalogQuery.find("\n                   UNION\n"), std::string::npos);
  // The statement must end with the id filter. The ids arrive as one BIGINT array parameter, so
  // the text stays the same for any number of them.
  const std::string tail = "\n             WHERE r.release_id = ANY($1::BIGINT[])";
  EXPECT_EQ(kSellerCatalogQuery.substr(kSellerCatalogQuery.size() - tail.size()), tail);
}

TEST(SellerCatalogQuery, ReadsTheFixture) {
  TOVENAL_NEED_PG();
  auto c = connect_test_db();
  ASSERT_TRUE(c);
  // Asked twice, unknown ids and all: one record per known release.
  auto map = query_local_catalog_releases(c.get(), {1, 2, 3, 6, 7, 11, 15, 19, 20, 1, 424242});
  ASSERT_TRUE(map) << map.error();
  // Eleven ids go in. The second 1 adds nothing and 424242 is not in the catalogue, which leaves
  // nine records.
  EXPECT_EQ(map->size(), 9u);

  // Lists are compared in order, so the formats must come back as Album, LP, Vinyl and not merely
  // hold the same three values.
  const CatalogSellerRelease one{.release_id = 1, .master_id = 100, .title = "Kind of Blue",
                                 .artist = "Davis, Miles", .year = 1959, .country = "US",
                                 .thumb = "https://i.example/1.jpg", .uri = "https://catalog.example/release/1",
                                 .have = 5000, .want = 3000, .rating = 4.25, .version_count = 3,
                                 .has_youtube = true, .is_not_on_label = false, .genres = {"Jazz"},
                                 .styles = {"Modal"}, .formats = {"Album", "LP", "Vinyl"}};
  EXPECT_EQ(map->at(1), one);
  // Names, descriptions and free texts in one list; an empty stored rating is none.
  EXPECT_EQ(map->at(2).formats, (std::vector<std::string>{"180g", "LP", "Reissue", "Vinyl"}));
  // No rating is kept apart from a rating of 0, so the empty text must not be read as a number.
  EXPECT_EQ(map->at(2).rating, std::nullopt);
  EXPECT_EQ(map->at(2).year, 1997);
  // Year 0: the released text's first four digits, else none.
  EXPECT_EQ(map->at(3).year, 2015);
  EXPECT_EQ(map->at(11).year, std::nullopt);
  // Version count: the master's, else 1 (no master, or a master without a count).
  EXPECT_EQ(map->at(6).version_count, 1);
  EXPECT_EQ(map->at(19).version_count, 1);
  EXPECT_EQ(map->at(19).genres, (std::vector<std::string>{"Funk / Soul", "Jazz"}));
  // "not on label" at the start of a label name, in any case, followed by anything.
  EXPECT_TRUE(map->at(7).is_not_on_label);
  EXPECT_TRUE(map->at(15).is_not_on_label);
  // The counterexample: without it, a statement that flagged every release would pass the two
  // checks above.
  EXPECT_FALSE(map->at(1).is_not_on_label);
  // Missing texts and lists come as empty ones, missing counts as none.
  const auto& bare = map->at(20);
  EXPECT_EQ(bare.artist, "");
  EXPECT_EQ(bare.country, "");
  EXPECT_EQ(bare.uri, "");
  // A count that is not stored stays apart from a stored 0, whereas a missing text and an empty
  // one read the same.
  EXPECT_EQ(bare.have, std::nullopt);
  EXPECT_TRUE(bare.genres.empty());
  EXPECT_TRUE(bare.formats.empty());

  // An empty id list is a valid question with an empty answer, not an error.
  auto none = query_local_catalog_releases(c.get(), {});
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  // One stored rating that is not a number fails the whole statement.
  auto bad = query_local_catalog_releases(c.get(), {1, 90001});
  // Release 1 reads well on its own, as shown above, yet it is lost together with 90001: the
  // database reports the failed conversion for the statement, so there is no partial map. Only the
  // type name is looked for in the database's message.
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("double precision"), std::string::npos) << bad.error();
}

// A literal row: every column with the type of the wanted record unless a case overrides it
// (nullopt leaves the column out).
using Columns = std::map<std::string, std::optional<std::string>>;

// The values are SQL expressions, casts included, because the reader checks the column type as
// well as the value. The repeated style and the formats out of alphabetical order are deliberate
// input for the reader, which has to keep both as they are.
const Columns kFullRow = {
    {"release_id", "42::bigint"},
    {"master_id", "7::bigint"},
    {"title", "'Cinta Roja'::text"},
    {"artist", "'Vela'::text"},
    {"year", "1987::bigint"},
    {"country", "'Mexico'::text"},
    {"thumb", "'t.jpg'::text"},
    {"uri", "'u'::text"},
    {"have", "10::bigint"},
    {"want", "20::bigint"},
    {"rating", "4::double precision"},
    {"version_count", "3::bigint"},
    {"has_youtube", "true"},
    {"is_not_on_label", "false"},
    {"genres", "ARRAY['Electronic']::text[]"},
    {"styles", "ARRAY['Synth-pop', 'Synth-pop']::text[]"},
    {"formats", "ARRAY['Cassette', 'Album']::text[]"},
};

// What kFullRow must read to, so the two have to be changed together. Styles keep their repeat and
// Cassette stays before Album: the reader neither sorts nor removes duplicates.
const CatalogSellerRelease kFullRecord{
    .release_id = 42, .master_id = 7, .title = "Cinta Roja", .artist = "Vela", .year = 1987,
    .country = "Mexico", .thumb = "t.jpg", .uri = "u", .have = 10, .want = 20, .rating = 4.0,
    .version_count = 3, .has_youtube = true, .is_not_on_label = false, .genres = {"Electronic"},
    .styles = {"Synth-pop", "Synth-pop"}, .formats = {"Cassette", "Album"}};

// Takes the columns by value, so the shared kFullRow is never altered. A nullopt is stored under
// its name and not erased; select_of then skips that column.
Columns with(Columns cols, const std::map<std::string, std::optional<std::string>>& changes) {
  for (const auto& [k, v] : changes) cols[k] = v;
  return cols;
}

// The map yields its columns in name order, so artist comes first and release_id far later. The
// reader therefore cannot rely on positions that follow the record's fields. Rows with the same
// set of names get the same order, which UNION ALL needs because it matches columns by position.
std::string select_of(const Columns& cols) {
  std::string sql;
  for (const auto& [name, expr] : cols) {
    if (!expr) continue;
    // The separator depends on whether any text exists yet, not on an index, so the statement
    // still begins with SELECT when the first column is left out.
    sql += (sql.empty() ? "SELECT " : ", ") + *expr + " AS " + name;
  }
  return sql;
}

// The rows of `selects` joined with UNION ALL, read as one batch.
Result<records::CatalogReleaseMap> read_rows(PGconn* c, const std::vector<Columns>& rows) {
  std::string sql;
  // UNION ALL keeps equal rows, where a plain UNION would merge them before the reader saw them.
  // The result takes its column names from the first select.
  for (const auto& r : rows) sql += (sql.empty() ? "" : " UNION ALL ") + select_of(r);
  auto res = pg::exec(c, sql);
  // The prefix keeps a broken test statement apart from the reader's own errors, so it cannot
  // match an expected "error retrieving column" text.
  if (!res) return fail("query: " + res.error());
  return collect_catalog_release_map_from_rows(res->get());
}

Result<CatalogSellerRelease> read_row(PGconn* c, const Columns& cols) {
  TOVENAL_TRY(map, read_rows(c, {cols}));
  // A batch of one row must give one entry. Errors of the batch have already been passed on by the
  // line above, with their text unchanged.
  if (map.size() != 1) return fail("not one row");
  return map.begin()->second;
}

TEST(CatalogReleaseFromRow, ColumnsOfAnyIntegerWidthAndNulls) {
  TOVENAL_NEED_PG();
  auto c = connect_test_db();
  ASSERT_TRUE(c);
  auto full = read_row(c.get(), kFullRow);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(*full, kFullRecord);

  // The same values in two-byte and four-byte integers must give the very same record, so the
  // reader has to go by each column's actual type and not assume bigint.
  auto narrow = read_row(c.get(), with(kFullRow, {{"release_id", "42::int4"}, {"master_id", "7::int4"},
                                                  {"year", "1987::int2"}, {"have", "10::int4"},
                                                  {"want", "20::int2"}, {"version_count", "3::int4"}}));
  ASSERT_TRUE(narrow) << narrow.error();
  EXPECT_EQ(*narrow, kFullRecord);
  // The sign has to survive the widening from two bytes: -5 must not come back as 65531.
  auto negative = read_row(c.get(), with(kFullRow, {{"version_count", "(-5)::int2"}}));
  ASSERT_TRUE(negative) << negative.error();
  EXPECT_EQ(negative->version_count, -5);

  // These columns may be null, and want shows that a null is accepted in a narrower integer type
  // too. The genres are an empty array, which is a value; a null array is an error, as the formats
  // case in ColumnErrors shows.
  auto nulls = read_row(c.get(), with(kFullRow, {{"master_id", "NULL::bigint"}, {"year", "NULL::bigint"},
                                                 {"have", "NULL::bigint"}, {"want", "NULL::int4"},
                                                 {"rating", "NULL::double precision"},
                                                 {"genres", "ARRAY[]::text[]"}}));
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_EQ(nulls->master_id, std::nullopt);
  EXPECT_EQ(nulls->year, std::nullopt);
  EXPECT_EQ(nulls->have, std::nullopt);
  EXPECT_EQ(nulls->want, std::nullopt);
  EXPECT_EQ(nulls->rating, std::nullopt);
  EXPECT_TRUE(nulls->genres.empty());
  // A stored NaN or infinity is no rating either.
  for (const char* r : {"'NaN'::double precision", "'-Infinity'::double precision"}) {
    auto odd = read_row(c.get(), with(kFullRow, {{"rating", r}}));
    // The row itself must still be read: the odd rating is dropped without failing the other
    // columns.
    ASSERT_TRUE(odd) << odd.error();
    EXPECT_EQ(odd->rating, std::nullopt) << r;
  }
}

TEST(CatalogReleaseFromRow, ColumnErrors) {
  TOVENAL_NEED_PG();
  auto c = connect_test_db();
  ASSERT_TRUE(c);
  // Three groups: null in a required column, a column left out, and a column of the wrong type.
  // The last group includes near misses: a bigint rating is refused although integer columns
  // accept several widths, and '{Punk}'::text looks like a printed array but is plain text.
  const struct {
    const char* column;
    std::optional<std::string> expr;  // nullopt: the row lacks the column
    const char* error_start;
  } cases[] = {
      {"release_id", "NULL::bigint", "error retrieving column release_id: unexpected null value"},
      {"title", "NULL::text", "error retrieving column title: unexpected null value"},
      {"version_count", "NULL::bigint", "error retrieving column version_count: unexpected null value"},
      {"has_youtube", "NULL::boolean", "error retrieving column has_youtube: unexpected null value"},
      {"formats", "NULL::text[]", "error retrieving column formats: unexpected null value"},
      {"uri", std::nullopt, "error retrieving column uri: the result has no such column"},
      {"rating", std::nullopt, "error retrieving column rating: the result has no such column"},
      {"version_count", "'3'::text", "error retrieving column version_count: its type"},
      {"year", "1987::double precision", "error retrieving column year: its type"},
      {"have", "true", "error retrieving column have: its type"},
      {"rating", "4::bigint", "error retrieving column rating: its type"},
      {"country", "ARRAY['MX']::text[]", "error retrieving column country: its type"},
      {"is_not_on_label", "0::int2", "error retrieving column is_not_on_label: its type"},
      {"styles", "'{Punk}'::text", "error retrieving column styles: its type"},
  };
  for (const auto& k : cases) {
    // Each case alters a single column of a row known to read well, so the error can only come
    // from that column.
    auto r = read_row(c.get(), with(kFullRow, {{k.column, k.expr}}));
    ASSERT_FALSE(r) << k.column;
    EXPECT_EQ(r.error().rfind(k.error_start, 0), 0u) << r.error();
  }
  // Columns are read in declared order: the first bad one is named.
  auto two_bad = read_row(c.get(), with(kFullRow, {{"formats", "NULL::text[]"}, {"artist", "1::int4"}}));
  ASSERT_FALSE(two_bad);
  EXPECT_EQ(two_bad.error().rfind("error retrieving column artist: its type", 0), 0u) << two_bad.error();
}

TEST(CollectCatalogReleaseMapFromRows, LaterRowWinsAndOneBadRowFailsAll) {
  TOVENAL_NEED_PG();
  auto c = connect_test_db();
  ASSERT_TRUE(c);
  const Columns later = with(kFullRow, {{"title", "'later'::text"}});
  const Columns other = with(kFullRow, {{"release_id", "9::bigint"}});
  // The first and last rows both have release_id 42, so three rows give two entries, and the title
  // must come from the last of them.
  auto r = read_rows(c.get(), {kFullRow, other, later});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(r->at(42).title, "later");
  EXPECT_EQ(r->at(9).release_id, 9);

  // The bad row comes last, after two good ones were read, and still no partial map is returned.
  auto failed = read_rows(c.get(), {kFullRow, other, with(kFullRow, {{"title", "NULL::text"}})});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "error retrieving column title: unexpected null value");
}

}  // namespace
