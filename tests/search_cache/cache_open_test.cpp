/*
 * Checks how open_search_cache treats what it finds on disk: it creates or upgrades the schema,
 * sets a damaged file aside and starts a new one, and works in memory when the file cannot be used
 * at the moment. Each test prepares the folder first, opens the cache, looks at in_memory and then
 * reads rows through SQLite directly. The difference between damage and a passing failure matters
 * throughout, since only damage may move the user's file.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "search_cache/db.hpp"

using namespace tovenal_desktop_lib::search_cache;
namespace fs = std::filesystem;

namespace {

// Opens no cache itself, so a test can place files in the folder beforehand. Caches held in local
// variables are closed when the test body ends, before TearDown removes the folder.
struct CacheFolder : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/tovenal-cache-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path db() const { return dir / "search_cache.db"; }

  static std::vector<std::string> column(sqlite3* c, const char* sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(c, sql, -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
  }
  static void exec(sqlite3* c, const char* sql) { ASSERT_EQ(sqlite3_exec(c, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(c); }
  std::vector<std::string> set_aside() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().find(".corrupt-") != std::string::npos) out.push_back(e.path().string());
    return out;
  }
};

TEST_F(CacheFolder, CreatesSchemaAndReopens) {
  // Neither folder exists yet, so opening has to create the whole path.
  fs::path nested = dir / "a" / "b";
  {
    auto cache = open_search_cache(nested.string());
    EXPECT_FALSE(cache->in_memory);
    // Names beginning with sqlite_ are left out because SQLite makes such indexes itself for keys.
    EXPECT_EQ(column(cache->conn, "SELECT name FROM sqlite_master WHERE type IN ('table','index') AND name NOT LIKE "
                                  "'sqlite_%' ORDER BY name"),
              (std::vector<std::string>{"idx_saved_search_items_pending", "idx_saved_search_items_search",
                                        "idx_saved_searches_user_source", "saved_search_items", "saved_searches",
                                        "seller_refresh_jobs", "seller_refresh_seen"}));
    EXPECT_EQ(column(cache->conn, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(column(cache->conn, "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
    exec(cache->conn,
         "INSERT INTO saved_searches (id,user_id,source,label,status,created_at,updated_at) VALUES "
         "('s1','u','discogs','l','running','1','1');"
         "INSERT INTO saved_search_items (search_id,item_key,position,payload) VALUES ('s1','k',0,'{}');");
    // Apart from its id, this row differs from the accepted "s1" only in its source, so it is the
    // value "other" that the table refuses.
    EXPECT_NE(sqlite3_exec(cache->conn,
                           "INSERT INTO saved_searches (id,user_id,source,label,status,created_at,updated_at) VALUES "
                           "('s2','u','other','l','running','1','1')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // No refresh job exists for this user and seller, and a seen listing without its job is
    // refused.
    EXPECT_NE(sqlite3_exec(cache->conn,
                           "INSERT INTO seller_refresh_seen (user_id,seller_username,listing_id) VALUES ('u','x',1)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  // The first cache was closed at the end of its block, so this one reads "s1" from the file.
  // Creating the schema again must leave existing rows alone.
  auto again = open_search_cache(nested.string());
  EXPECT_FALSE(again->in_memory);
  EXPECT_EQ(column(again->conn, "SELECT id FROM saved_searches"), std::vector<std::string>{"s1"});
  // Deleting the search must take its item along. SQLite switches foreign keys on per connection,
  // so this also shows that reopening enables them again.
  exec(again->conn, "DELETE FROM saved_searches");
  EXPECT_TRUE(column(again->conn, "SELECT item_key FROM saved_search_items").empty());
}

TEST_F(CacheFolder, OldTableGainsFavoriteColumn) {
  sqlite3* c = nullptr;
  sqlite3_open(db().c_str(), &c);
  // The table as it was before the favorite column: a row already in it must survive the upgrade
  // and read as not starred, "old:0".
  exec(c,
       "CREATE TABLE saved_searches (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, source TEXT NOT NULL, label TEXT NOT "
       "NULL, status TEXT NOT NULL, resume_state TEXT NOT NULL DEFAULT '{}', result_count INTEGER NOT NULL DEFAULT 0, "
       "created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
       "INSERT INTO saved_searches (id,user_id,source,label,status,created_at,updated_at) VALUES "
       "('old','u','discogs','l','completed','1','2');");
  sqlite3_close(c);
  auto cache = open_search_cache(dir.string());
  EXPECT_FALSE(cache->in_memory);
  EXPECT_EQ(column(cache->conn, "SELECT id || ':' || favorite FROM saved_searches"), std::vector<std::string>{"old:0"});
  // An older schema is upgraded in place and does not count as damage.
  EXPECT_TRUE(set_aside().empty());
}

TEST_F(CacheFolder, DamagedFilesAreSetAsideNotLost) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"not a database",
       [](const fs::path& p) {
         // These bytes lack the header of a SQLite file, so the content is rejected once it is
         // read.
         std::ofstream(p) << std::string(4096, 'x');
       }},
      {"table missing an indexed column",
       [](const fs::path& p) {
         // This file is a readable database, so the trouble appears only when the schema is
         // applied to the incomplete table.
         sqlite3* c = nullptr;
         sqlite3_open(p.c_str(), &c);
         sqlite3_exec(c, "CREATE TABLE saved_search_items (search_id TEXT, payload TEXT)", nullptr, nullptr, nullptr);
         sqlite3_close(c);
       }},
  };
  for (const auto& c : cases) {
    c.make(db());
    // A leftover log lies beside the damaged file. The new database must open in spite of it, and
    // the count of one below means that the log gets no set-aside copy under its own name.
    std::ofstream(dir / "search_cache.db-wal") << "w";
    // Measured before opening, because afterwards a new database stands at this path.
    auto before = fs::file_size(db());
    auto cache = open_search_cache(dir.string());
    EXPECT_FALSE(cache->in_memory) << c.name;
    EXPECT_TRUE(column(cache->conn, "SELECT id FROM saved_searches").empty()) << c.name;
    auto aside = set_aside();
    ASSERT_EQ(aside.size(), 1u) << c.name;
    EXPECT_GE(fs::file_size(aside[0]), before) << c.name;  // the damaged data is kept, not deleted
    // The cache is closed and the folder emptied so that the next case starts with no set-aside
    // file.
    cache.reset();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
}

TEST_F(CacheFolder, PassingFailureKeepsTheFileAndUsesMemory) {
  {
    auto cache = open_search_cache(dir.string());
    // Leaves WAL mode on purpose. With a WAL journal an exclusive transaction still lets others
    // read, while with a DELETE journal it locks them out, which this test needs.
    exec(cache->conn,
         "INSERT INTO saved_searches (id,user_id,source,label,status,created_at,updated_at) VALUES "
         "('keep','u','discogs','l','running','1','1');"
         "PRAGMA journal_mode=DELETE;");
  }
  // Another instance holds the database exclusively for longer than the busy timeout.
  sqlite3* other = nullptr;
  sqlite3_open(db().c_str(), &other);
  exec(other, "BEGIN EXCLUSIVE; INSERT INTO saved_searches (id,user_id,source,label,status,created_at,updated_at) "
              "VALUES ('other','u','discogs','l','running','1','1');");
  auto cache = open_search_cache(dir.string());
  EXPECT_TRUE(cache->in_memory);
  // Discards the row "other", so only "keep" can be found later.
  exec(other, "ROLLBACK");
  sqlite3_close(other);
  // A locked file is healthy and must stay where it is; the next opening, with the lock gone, uses
  // it again.
  EXPECT_TRUE(set_aside().empty());
  auto later = open_search_cache(dir.string());
  EXPECT_FALSE(later->in_memory);
  EXPECT_EQ(column(later->conn, "SELECT id FROM saved_searches"), std::vector<std::string>{"keep"});
}

TEST_F(CacheFolder, UnusableFolderFallsBackToMemory) {
  // A regular file stands where a parent folder is needed, so the path below it cannot be created.
  std::ofstream(dir / "file") << "x";
  auto cache = open_search_cache((dir / "file" / "sub").string());
  EXPECT_TRUE(cache->in_memory);
  EXPECT_TRUE(column(cache->conn, "SELECT id FROM saved_searches").empty());
}

}  // namespace
