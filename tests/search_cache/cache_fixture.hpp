/*
 * Gives each test derived from CacheTest its own database file. SetUp opens the cache in a new
 * folder, set_time decides the timestamps of later writes, and TearDown closes the cache before
 * deleting the folder. Rows can also be checked or changed directly, and a failed query is then
 * reported as a test failure.
 */
#pragma once
// A real cache file in a throwaway folder, with the process clock fixed so timestamps are known.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/clock_scope.hpp"
#include "records/json.hpp"
#include "search_cache/db.hpp"
#include "search_cache/sql.hpp"

namespace tovenal_test {

namespace sc = tovenal_desktop_lib::search_cache;
namespace platform = tovenal_desktop_lib::platform;
using tovenal_desktop_lib::json;

// mkdtemp replaces the X characters inside the string itself, so the same string afterwards holds
// the path of the created folder.
inline std::string make_temp_folder() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tovenal-cache-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
  return tmpl;
}

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = make_temp_folder();
    cache_ = sc::open_search_cache(folder_);
    // Opening can fall back to memory, and then tests that reopen the file would find nothing.
    ASSERT_FALSE(cache_->in_memory);
  }
  void TearDown() override {
    cache_.reset();
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing.
    std::filesystem::remove_all(folder_, ec);
  }

  void set_time(int64_t ms) {
    std::lock_guard l(clock_.m);
    clock_.wall = ms;
  }
  sc::SearchCacheDb& cache() { return *cache_; }
  sqlite3* db() { return cache_->conn; }

  // Test-side reads and writes straight on the connection, bypassing the operations.
  void sql(const std::string& text, std::initializer_list<sc::Param> params = {}) {
    auto r = sc::execute(db(), text, params);
    // ASSERT_TRUE leaves only this helper; the calling test goes on after the failure is recorded.
    ASSERT_TRUE(r) << r.error();
  }
  int64_t count(const std::string& text, std::initializer_list<sc::Param> params = {}) {
    auto r = sc::query_row_i64(db(), text, params);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : -1;
  }
  std::string text(const std::string& query, std::initializer_list<sc::Param> params = {}) {
    auto r = sc::query_row_string(db(), query, params);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::string();
  }

  std::string folder_;
  tovenal_desktop_lib::test_support::ClockScope clock_;
  std::unique_ptr<sc::SearchCacheDb> cache_;
};

}  // namespace tovenal_test
