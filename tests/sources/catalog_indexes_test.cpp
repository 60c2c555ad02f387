// The catalogue's index file, applied to the test catalogue that already has it: it runs again
// without harm, and the first batch of every order then walks the index of that order.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "sources/catalog_query.hpp"
#include "support/catalog_db.hpp"
#include "support/filters.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::sources;
using test_support::connect_test_db;
using test_support::query;

namespace {

std::string plan_of(PGconn* c, const CatalogQuery& q) {
  std::string plan;
  for (const auto& row : query(c, "EXPLAIN " + q.text, q.params)) plan += row.at(0).value_or("") + "\n";
  return plan;
}

TEST(CatalogIndexes, AppliedAgainTheFirstBatchWalksTheIndexOfItsOrder) {
  TOVENAL_NEED_PG();
  std::ifstream in(std::string(TOVENAL_SOURCE_DIR) + "/sql/catalog_indexes.sql");
  const std::string file(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(file.empty());
  auto c = connect_test_db();
  ASSERT_TRUE(c);
  for (int run = 1; run <= 2; ++run) {
    pg::ResultSet r(PQexec(c.get(), file.c_str()));
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << "run " << run << ": " << PQerrorMessage(c.get());
  }

  // The reader plans the first batch for a whole catalogue, with sorting and sequential scans
  // ruled out; on these few rows the planner would sort them otherwise.
  query(c.get(), "SET enable_sort = off");
  query(c.get(), "SET enable_seqscan = off");
  struct Case {
    const char* sort_by;
    const char* walk;
  };
  for (const Case& k : {Case{"", "Index Scan using releases_by_year on releases"},
                        Case{"year", "Index Scan using releases_by_year_desc on releases"},
                        Case{"added", "Index Scan Backward using releases_pkey on releases"}}) {
    records::SearchFilters f = test_support::wide_filters();
    f.genres = {"jazz"};
    f.sort_by = k.sort_by;
    auto read = build_catalog_read(f, {.live_filters = true, .tag_lists = true});
    ASSERT_TRUE(read) << read.error();
    const std::string plan = plan_of(c.get(), {read->head, read->ids.params});
    EXPECT_NE(plan.find(k.walk), std::string::npos) << "order \"" << k.sort_by << "\":\n" << plan;
    // Each candidate's companion rows come by its release id, never by reading a whole table.
    EXPECT_EQ(plan.find("Seq Scan"), std::string::npos) << "order \"" << k.sort_by << "\":\n" << plan;
  }
}

}  // namespace
