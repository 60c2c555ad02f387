// The catalogue reader against the test catalogue: whatever number of connections the server
// grants, it hands out exactly the rows of the single statement, in its order.
#include <gtest/gtest.h>

#include <unistd.h>

#include "sources/catalog_stream.hpp"
#include "support/catalog_db.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::sources;

namespace {

// The rows as "release_id|title|genres|formats" texts, in the order they came.
std::vector<std::string> keyed(const PGresult* res, int row) {
  std::vector<std::string> out;
  for (const char* name : {"release_id", "title", "year", "genres", "styles", "formats", "has_youtube"}) {
    int col = PQfnumber(res, name);
    out.push_back(PQgetisnull(res, row, col) ? "null" : PQgetvalue(res, row, col));
  }
  return out;
}

std::vector<std::vector<std::string>> read_all(CatalogReader& reader) {
  std::vector<std::vector<std::string>> rows;
  for (;;) {
    auto next = reader.next();
    EXPECT_TRUE(next) << next.error();
    if (!next || !*next) return rows;
    rows.push_back(keyed((*next)->res, (*next)->row));
  }
}

// The rows of the single statement, in its order: what every reading must give.
std::vector<std::vector<std::string>> single_statement_rows(PGconn* db, const records::SearchFilters& f) {
  std::vector<std::vector<std::string>> rows;
  auto query = build_catalog_query_all(f, {.live_filters = true, .tag_lists = true});
  EXPECT_TRUE(query);
  if (!query) return rows;
  auto whole = pg::exec(db, query->text, query->params);
  EXPECT_TRUE(whole) << whole.error();
  if (!whole) return rows;
  for (int i = 0; i < PQntuples(whole->get()); ++i) rows.push_back(keyed(whole->get(), i));
  return rows;
}

TEST(CatalogReader, GivesTheSingleStatementsRowsWhateverConnectionsItGets) {
  TOVENAL_NEED_PG();
  auto admin = test_support::connect_test_db();
  ASSERT_TRUE(admin);
  const std::string role = "tovenal_reader_" + std::to_string(getpid());
  ASSERT_TRUE(pg::exec(admin.get(), "CREATE ROLE " + role + " LOGIN"));
  for (const std::string sql : {"GRANT USAGE ON SCHEMA catalog TO ", "GRANT SELECT ON ALL TABLES IN SCHEMA catalog TO "})
    ASSERT_TRUE(pg::exec(admin.get(), sql + role));
  std::string dsn = test_support::test_dsn();
  dsn.replace(dsn.find("user=postgres"), 13, "user=" + role);

  struct Case {
    const char* sort_by;
    const char* type;
    int limit;  // connections the role may hold; -1: no limit
    size_t connections;  // fetching rows once every id is read
  };
  const Case cases[] = {
      {"", "", -1, 5}, {"year", "", -1, 5}, {"added", "", 2, 2}, {"", "", 1, 1}, {"", "Master", 2, 2},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(pg::exec(admin.get(), "ALTER ROLE " + role + " CONNECTION LIMIT " + std::to_string(c.limit)));
    records::SearchFilters f;
    f.year_start = 1800, f.year_end = 2100, f.sort_by = c.sort_by, f.type_selected = c.type;
    const auto expected = single_statement_rows(admin.get(), f);
    ASSERT_GT(expected.size(), *c.type ? 3u : 250u);

    auto conn = connect_catalog(dsn);
    ASSERT_TRUE(conn) << conn.error();
    auto read = build_catalog_read(f, {.live_filters = true, .tag_lists = true});
    ASSERT_TRUE(read);
    auto reader = CatalogReader::start(std::move(*conn), platform::Secret(dsn), *read, 4);
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ(read_all(**reader), expected) << c.sort_by << " " << c.type << " limit " << c.limit;
    EXPECT_EQ((*reader)->connections(), c.connections) << c.sort_by << " " << c.type << " limit " << c.limit;
  }
  ASSERT_TRUE(pg::exec(admin.get(), "DROP OWNED BY " + role));
  ASSERT_TRUE(pg::exec(admin.get(), "DROP ROLE " + role));
}

// A first batch that finds its rows slowly is stopped once the id stream has passed it: what it
// handed out stays, and the rest of the order comes by id, without a row twice or missing.
TEST(CatalogReader, AFirstBatchStoppedHalfWayLeavesTheRestToTheIds) {
  TOVENAL_NEED_PG();
  auto admin = test_support::connect_test_db();
  ASSERT_TRUE(admin);
  for (const char* sort_by : {"", "year", "added"})
    for (const char* genre : {"", "Jazz"}) {
      records::SearchFilters f;
      f.year_start = 1800, f.year_end = 2100, f.sort_by = sort_by;
      if (*genre) f.genres = {genre};
      const auto expected = single_statement_rows(admin.get(), f);

      auto read = build_catalog_read(f, {.live_filters = true, .tag_lists = true});
      ASSERT_TRUE(read);
      // The ids come after a second; meanwhile the first batch gives a few rows, and every fifth
      // release holds its walk up for half a second.
      for (auto [text, delay] : {std::pair{&read->ids.text, " AND (SELECT pg_sleep(1)) IS NOT NULL"},
                                 std::pair{&read->head, " AND (r.release_id % 5 <> 0 OR pg_sleep(0.5) IS NOT NULL)"}}) {
        const size_t order = text->rfind(" ORDER BY ");
        ASSERT_NE(order, std::string::npos);
        text->insert(order, delay);
      }
      auto conn = connect_catalog(test_support::test_dsn());
      ASSERT_TRUE(conn) << conn.error();
      auto reader = CatalogReader::start(std::move(*conn), platform::Secret(test_support::test_dsn()), *read, 4);
      ASSERT_TRUE(reader) << reader.error();
      EXPECT_EQ(read_all(**reader), expected) << "sort " << sort_by << " genre " << genre;
    }
}

// Rows are read by column positions found once per result: the first batch, from its own
// statement, must hold every column where the batches fetched by id hold it.
TEST(CatalogRead, TheFirstBatchHasTheColumnsOfEveryBatchInTheirPlaces) {
  TOVENAL_NEED_PG();
  auto conn = test_support::connect_test_db();
  ASSERT_TRUE(conn);
  for (bool tag_lists : {true, false}) {
    records::SearchFilters f;
    f.year_start = 1800, f.year_end = 2100;
    auto read = build_catalog_read(f, {.live_filters = true, .tag_lists = tag_lists});
    ASSERT_TRUE(read);
    auto head = pg::exec(conn.get(), read->head, read->ids.params);
    ASSERT_TRUE(head) << head.error();
    auto rows = pg::exec(conn.get(), read->rows, {"{}"});
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_GE(PQnfields(head->get()), PQnfields(rows->get()));
    for (int c = 0; c < PQnfields(rows->get()); ++c)
      EXPECT_STREQ(PQfname(head->get(), c), PQfname(rows->get(), c)) << "column " << c;
  }
}

// A release id that appears twice would be fetched twice per id: the reader says so instead.
TEST(CatalogReader, ARepeatedReleaseIdIsAnError) {
  TOVENAL_NEED_PG();
  test_support::ScratchDatabase db(
      "tovenal_repeated",
      {"CREATE SCHEMA catalog",
       "CREATE TABLE catalog.releases (release_id bigint, master_id integer, title text, artists_sort text, "
       "year integer, released text, country text, thumb text, uri text, images_json jsonb, have integer, "
       "want integer, num_for_sale integer, lowest_price numeric)",
       "CREATE TABLE catalog.master_version_counts (master_id bigint, version_count bigint)",
       "CREATE TABLE catalog.release_videos (release_id bigint)",
       "INSERT INTO catalog.releases (release_id, title, year) VALUES (1, 'One', 1990), (1, 'Again', 1991)"});
  records::SearchFilters f;
  f.year_start = 1990, f.year_end = 1999;
  auto read = build_catalog_read(f, {.live_filters = false, .tag_lists = false});
  ASSERT_TRUE(read);
  auto conn = connect_catalog(db.dsn());
  ASSERT_TRUE(conn);
  auto reader = CatalogReader::start(std::move(*conn), platform::Secret(db.dsn()), *read, 1);
  ASSERT_TRUE(reader) << reader.error();
  auto next = (*reader)->next();
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error(), "catalog.releases holds a release_id more than once; every release needs its own");
}

}  // namespace
