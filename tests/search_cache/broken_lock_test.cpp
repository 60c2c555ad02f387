/*
 * Runs a table of search cache operations against a cache whose lock is broken or whose connection
 * is closed, and checks the returned text and that the stored rows stay as they were. SetUp writes
 * a known state, every_operation pairs closures with the text each gives for a broken lock, and
 * the two main tests run the whole table twice. expect_untouched then reads the rows with plain
 * queries that take a connection, not the cache, so it works while the lock is broken. The last
 * two tests cover an append that needs no lock and an exception thrown by a lock holder.
 */
#include <gmock/gmock.h>

#include <functional>
#include <vector>

#include "cache_fixture.hpp"
#include "search_cache/commands.hpp"
#include "search_cache/store.hpp"

namespace tovenal_test {
namespace {

// Reduces a result to one string so that success and failure go through the same EXPECT_EQ.
// "<succeeded>" equals none of the expected texts, so an operation that wrongly succeeds fails the
// comparison with a readable message.
template <class T>
std::string error_of(const tovenal_desktop_lib::Result<T>& r) {
  return r ? std::string("<succeeded>") : r.error();
}

class BrokenLockTest : public CacheTest {
 protected:
  // One saved search with a pending item and one seller refresh, as every case below finds them.
  void SetUp() override {
    CacheTest::SetUp();
    set_time(1000);
    auto id_r = sc::create_saved_search(cache(), "u1", "discogs", "x");
    ASSERT_TRUE(id_r);
    id = *id_r;
    // Stored with its detail not yet fetched, so it is the one row that expect_untouched counts
    // under detail_fetched = 0.
    ASSERT_TRUE(sc::append_saved_search_items(cache(), id, {{"a", false, 1}}));
    ASSERT_TRUE(sc::begin_or_resume_seller_refresh("u1", "shop", "t", cache()));
  }

  struct Case {
    const char* op;
    // Called only when a test runs the case. Building the table performs no operation, so it can
    // be built after the lock is broken or the connection closed.
    std::function<std::string()> run;
    const char* broken_text;
  };
  // Every cache operation, with its text for a broken lock.
  std::vector<Case> every_operation() {
    // The arguments are ones that would leave traces if a call got through: a created "y" would
    // raise the search count from 1 to 2, and listing 1 in the checkpoint would add a row to
    // seller_refresh_seen.
    sc::SearchCacheDb& c = cache();
    return {
        {"create_saved_search", [&] { return error_of(sc::create_saved_search(c, "u1", "discogs", "y")); },
         "No se pudo abrir la cache de busquedas"},
        {"mark_saved_search_failed", [&] { return error_of(sc::mark_saved_search_failed(c, id)); },
         "No se pudo actualizar la cache de busquedas"},
        {"save_resume_state",
         [&] { return error_of(sc::save_resume_state(c, id, json::object(), sc::SavedStatus::Completed)); },
         "No se pudo actualizar la cache de busquedas"},
        {"mark_item_detail_fetched", [&] { return error_of(sc::mark_item_detail_fetched(c, id, "a", 2)); },
         "No se pudo actualizar la cache de busquedas"},
        {"append_saved_search_items",
         [&] { return error_of(sc::append_saved_search_items(c, id, {{"b", true, 1}})); },
         "No se pudo guardar en la cache de busquedas"},
        {"count_fetched_items", [&] { return error_of(sc::count_fetched_items(c, id)); },
         "No se pudo leer la cache de busquedas"},
        {"pending_detail_items", [&] { return error_of(sc::pending_detail_items(c, id)); },
         "No se pudo leer la cache de busquedas"},
        {"load_saved_search_detail", [&] { return error_of(sc::load_saved_search_detail(c, id, "u1")); },
         "No se pudo leer la cache de busquedas"},
        {"list_saved_searches", [&] { return error_of(sc::list_saved_searches("u1", "discogs", c)); },
         "No se pudo leer la cache de busquedas"},
        {"load_saved_search", [&] { return error_of(sc::load_saved_search(id, "u1", c)); },
         "No se pudo leer la cache de busquedas"},
        {"find_running_saved_search", [&] { return error_of(sc::find_running_saved_search("u1", "discogs", c)); },
         "No se pudo leer la cache de busquedas"},
        {"set_saved_search_favorite", [&] { return error_of(sc::set_saved_search_favorite(id, "u1", true, c)); },
         "No se pudo actualizar la cache de busquedas"},
        {"delete_saved_search", [&] { return error_of(sc::delete_saved_search(id, "u1", c)); },
         "No se pudo borrar la busqueda guardada"},
        {"begin_or_resume_seller_refresh",
         [&] { return error_of(sc::begin_or_resume_seller_refresh("u1", "other", "t", c)); },
         "No se pudo abrir la cache de vendedores"},
        {"checkpoint_seller_refresh",
         [&] { return error_of(sc::checkpoint_seller_refresh("u1", "shop", 5, 5, {1}, c)); },
         "No se pudo guardar el progreso del vendedor"},
        {"complete_seller_refresh", [&] { return error_of(sc::complete_seller_refresh("u1", "shop", c)); },
         "No se pudo completar la cache del vendedor"},
        {"delete_seller_refresh_cache", [&] { return error_of(sc::delete_seller_refresh_cache("u1", "shop", c)); },
         "No se pudo borrar la cache del vendedor"},
    };
  }

  // What SetUp wrote, unchanged, read through `db`.
  void expect_untouched(sqlite3* db) {
    // A failed query gives -1, which matches neither of the expected counts 0 and 1.
    auto count = [&](const char* q) {
      auto r = sc::query_row_i64(db, q, {});
      return r ? *r : -1;
    };
    // A failed query gives its error text, so the mismatch printed by EXPECT_EQ names the cause.
    auto text = [&](const char* q) {
      auto r = sc::query_row_string(db, q, {});
      return r ? *r : r.error();
    };
    EXPECT_EQ(count("SELECT COUNT(*) FROM saved_searches"), 1);
    // Joining the columns checks two values at once: status "running" and favorite 0 read as
    // "running0". A completed status or a star would both change the string.
    EXPECT_EQ(text("SELECT status || favorite FROM saved_searches"), "running0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM saved_search_items WHERE detail_fetched = 0"), 1);
    // A new refresh starts at page 1, hence "running1". The checkpoint in the table passes page 5
    // and would show here.
    EXPECT_EQ(text("SELECT status || next_page FROM seller_refresh_jobs"), "running1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM seller_refresh_seen"), 0);
  }

  std::string id;
};

TEST_F(BrokenLockTest, EveryOperationFailsWithItsOwnTextAndTouchesNothing) {
  cache().mutex.mark_broken();
  // Twice: a broken lock stays broken.
  for (int round = 0; round < 2; ++round)
    for (const Case& k : every_operation()) EXPECT_EQ(k.run(), k.broken_text) << k.op;
  // The connection itself is still open in this test, so the same handle can be read.
  expect_untouched(db());
}

// The end of a run closes the cache while a task may still call it: each later call says that
// the cache is closed (not SQLite's "out of memory" of a closed handle) and writes nothing.
TEST_F(BrokenLockTest, AClosedCacheSaysSoToEveryOperation) {
  sc::close_connection(cache());
  for (int round = 0; round < 2; ++round)
    for (const Case& k : every_operation()) EXPECT_EQ(k.run(), sc::kClosedText) << k.op;
  // The closed handle can no longer be queried, so the rows are read through a second cache opened
  // on the same folder.
  auto again = sc::open_search_cache(folder_);
  // A cache that fell back to memory would hold none of the rows SetUp wrote, and the checks below
  // would say nothing about the file.
  ASSERT_FALSE(again->in_memory);
  expect_untouched(again->conn);
}

TEST_F(BrokenLockTest, AnEmptyAppendSucceedsWithoutTheLock) {
  cache().mutex.mark_broken();
  // A non-empty append fails under a broken lock, as the table above shows. An empty list
  // succeeds, even with an id that no search has.
  EXPECT_TRUE(sc::append_saved_search_items(cache(), "any", {}));
}

TEST_F(BrokenLockTest, AHolderThatThrowsBreaksTheLock) {
  try {
    // The guard is destroyed while the exception unwinds the stack, and that release marks the
    // lock as broken. Leaving the scope normally must not do so, or a second operation would fail.
    auto guard = cache().mutex.lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(error_of(sc::list_saved_searches("u1", "discogs", cache())), "No se pudo leer la cache de busquedas");
}

}  // namespace
}  // namespace tovenal_test
