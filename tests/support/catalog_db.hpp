#pragma once
// The test catalogue: the PostgreSQL that tests/with-services.sh starts, with the fixture of
// tests/fixtures/pg/catalog.sql loaded.
#include <gtest/gtest.h>

#include <unistd.h>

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

// An empty database of the test server for one test, dropped at the end; `statements` run in it
// first (a catalogue of the test's own shape).
class ScratchDatabase {
 public:
  ScratchDatabase(const std::string& stem, const std::vector<std::string>& statements)
      : admin_(connect_test_db()), name_(stem + "_" + std::to_string(getpid())) {
    query(admin_.get(), "CREATE DATABASE " + name_);
    dsn_ = test_dsn();
    dsn_.replace(dsn_.find("dbname=tovenal_test"), 19, "dbname=" + name_);
    auto c = sources::pg::connect(dsn_);
    EXPECT_TRUE(c) << c.error();
    if (!c) return;
    for (const auto& sql : statements) {
      // Several statements at once (a schema file) cannot go as one with parameters.
      sources::pg::ResultSet r(PQexec(c->get(), sql.c_str()));
      EXPECT_TRUE(PQresultStatus(r.get()) == PGRES_COMMAND_OK || PQresultStatus(r.get()) == PGRES_TUPLES_OK)
          << PQerrorMessage(c->get()) << "\n" << sql;
    }
  }
  ~ScratchDatabase() {
    if (admin_) query(admin_.get(), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  }
  const std::string& dsn() const { return dsn_; }

 private:
  sources::pg::Connection admin_;
  std::string name_, dsn_;
};

}  // namespace tovenal_desktop_lib::test_support
