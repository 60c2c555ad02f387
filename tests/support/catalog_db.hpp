#pragma once
// The test catalogue: the PostgreSQL that tests/with-services.sh starts, with the fixture of
// tests/fixtures/pg/catalog.sql loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "sources/pg.hpp"

namespace tovenal_desktop_lib::test_support {

inline std::string test_dsn() {
  const char* dsn = std::getenv("TOVENAL_TEST_PG_DSN");
  return dsn ? dsn : "";
}

#define TOVENAL_NEED_PG()                                                              \
  if (::tovenal_desktop_lib::test_support::test_dsn().empty())                         \
  GTEST_SKIP() << "needs the PostgreSQL of tests/with-services.sh (TOVENAL_TEST_PG_DSN)"

using Cell = std::optional<std::string>;
using Rows = std::vector<std::vector<Cell>>;

inline Rows all_rows(const PGresult* res) {
  Rows rows;
  for (int i = 0; i < PQntuples(res); ++i) {
    auto& row = rows.emplace_back();
    for (int j = 0; j < PQnfields(res); ++j)
      row.push_back(PQgetisnull(res, i, j) ? Cell() : Cell(PQgetvalue(res, i, j)));
  }
  return rows;
}

inline sources::pg::Connection connect_test_db(const std::string& extra = "") {
  auto c = sources::pg::connect(test_dsn() + (extra.empty() ? "" : " " + extra));
  EXPECT_TRUE(c) << c.error();
  return c ? std::move(c).value() : nullptr;
}

// Runs a statement and returns its rows as text; a failure fails the test.
inline Rows query(PGconn* c, const std::string& sql, const std::vector<std::string>& params = {}) {
  auto r = sources::pg::exec(c, sql, params);
  EXPECT_TRUE(r) << r.error() << "\n" << sql;
  return r ? all_rows(r->get()) : Rows{};
}

inline std::vector<long long> first_column_ids(const Rows& rows) {
  std::vector<long long> ids;
  for (const auto& r : rows) ids.push_back(std::stoll(*r.at(0)));
  return ids;
}

}  // namespace tovenal_desktop_lib::test_support
