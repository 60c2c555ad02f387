/*
 * Opens the SQLite file that holds saved searches and seller refresh progress, creates its tables,
 * and hands out one connection wrapped in a SearchCacheDb. open_search_cache tries the file first,
 * then a new file in place of a damaged one, and at last a database in memory. On each of these
 * paths apply_cache_schema has succeeded before the connection is handed out. The connection then
 * lives until close_connection or the destructor closes it.
 */
#include "search_cache/db.hpp"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/clock.hpp"

namespace tovenal_desktop_lib::search_cache {
namespace fs = std::filesystem;

// A cache that close_connection already closed has a null conn here, so the handle is not closed
// twice.
SearchCacheDb::~SearchCacheDb() {
  if (conn) sqlite3_close_v2(conn);
}

void close_connection(SearchCacheDb& cache) {
  // Taking the lock waits for the body that is using conn. The guard is not asked whether the lock
  // is broken, so the connection is closed even after an earlier holder left it broken.
  auto guard = cache.mutex.lock();
  if (cache.conn) sqlite3_close_v2(cache.conn);
  cache.conn = nullptr;
  cache.closed = true;
}

namespace {

// NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use it at
// once. The cache's mutex has to cover every use.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// IF NOT EXISTS lets this run on each opening, but it also leaves an existing table exactly as it
// is. The composite key of the items table allows an item_key once per search.
constexpr const char* kBatch1 =
    "CREATE TABLE IF NOT EXISTS saved_searches ("
    "id TEXT PRIMARY KEY, "
    "user_id TEXT NOT NULL, "
    "source TEXT NOT NULL CHECK (source IN ('discogs','bandcamp')), "
    "label TEXT NOT NULL, "
    "status TEXT NOT NULL CHECK (status IN ('running','completed','aborted','failed')), "
    "resume_state TEXT NOT NULL DEFAULT '{}', "
    "result_count INTEGER NOT NULL DEFAULT 0, "
    "favorite INTEGER NOT NULL DEFAULT 0, "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS saved_search_items ("
    "search_id TEXT NOT NULL REFERENCES saved_searches(id) ON DELETE CASCADE, "
    "item_key TEXT NOT NULL, "
    "position INTEGER NOT NULL, "
    "detail_fetched INTEGER NOT NULL DEFAULT 1, "
    "payload TEXT NOT NULL, "
    "PRIMARY KEY (search_id, item_key));"
    "CREATE INDEX IF NOT EXISTS idx_saved_search_items_search ON saved_search_items(search_id, position);"
    "CREATE INDEX IF NOT EXISTS idx_saved_search_items_pending ON saved_search_items(search_id, detail_fetched);"
    "CREATE INDEX IF NOT EXISTS idx_saved_searches_user_source ON saved_searches(user_id, source, updated_at);";

// The seen table's key stores a listing once per user and seller, and deleting the job row removes
// its seen rows through the cascade.
constexpr const char* kBatch2 =
    "CREATE TABLE IF NOT EXISTS seller_refresh_jobs ("
    "user_id TEXT NOT NULL, "
    "seller_username TEXT NOT NULL, "
    "next_page INTEGER NOT NULL DEFAULT 1, "
    "total_pages INTEGER NOT NULL DEFAULT 0, "
    "status TEXT NOT NULL CHECK (status IN ('running','completed')), "
    "started_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, "
    "PRIMARY KEY (user_id, seller_username));"
    "CREATE TABLE IF NOT EXISTS seller_refresh_seen ("
    "user_id TEXT NOT NULL, "
    "seller_username TEXT NOT NULL, "
    "listing_id INTEGER NOT NULL, "
    "PRIMARY KEY (user_id, seller_username, listing_id), "
    "FOREIGN KEY (user_id, seller_username) REFERENCES seller_refresh_jobs(user_id, seller_username) "
    "ON DELETE CASCADE);";

Result<void> exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // The text is copied before sqlite3_free releases the buffer it came from.
    std::string msg = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    return fail(msg);
  }
  return {};
}

bool is_corruption(int code) {
  // Extended codes keep the primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
  // 0xff is 11, SQLITE_CORRUPT.
  int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace

std::string sql_error_text(sqlite3* db) { return sqlite3_errmsg(db); }

Result<void> apply_cache_schema(sqlite3* db) {
  // SQLite keeps foreign_keys per connection, so it is set on each opening; without it the ON
  // DELETE CASCADE clauses do nothing. An in-memory database answers the WAL request by keeping
  // its own journal mode, without an error.
  for (const char* sql : {"PRAGMA journal_mode = WAL;", "PRAGMA foreign_keys = ON;", kBatch1, kBatch2})
    if (auto r = exec(db, sql); !r) return r;
  migrate_favorite_column(db);
  return {};
}

// SQLite has no ADD COLUMN IF NOT EXISTS. On a table that already has the column, such as one
// kBatch1 just created, the statement fails with a duplicate column error, which is expected and
// dropped.
void migrate_favorite_column(sqlite3* db) {
  (void)exec(db, "ALTER TABLE saved_searches ADD COLUMN favorite INTEGER NOT NULL DEFAULT 0");
}

sqlite3* open_search_cache_file(const std::string& folder, OpenFailure& failure) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    failure = {ec.message(), false};
    return nullptr;
  }
  std::string path = (fs::path(folder) / "search_cache.db").string();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, kOpenFlags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle that carries the message and must be closed; it
    // is null only when SQLite could not allocate one. The message is copied into failure before
    // the close.
    failure = {db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), is_corruption(db ? sqlite3_extended_errcode(db) : rc)};
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  // Set before the schema runs, so that the switch to WAL and the table creation also wait up to 5
  // seconds for another process's lock.
  sqlite3_busy_timeout(db, 5000);
  if (auto r = apply_cache_schema(db); !r) {
    // For example, an old items table without a position column passes CREATE TABLE IF NOT EXISTS
    // untouched, and then the index on position fails with SQLITE_ERROR.
    int code = sqlite3_extended_errcode(db);
    // An existing table of an older, incompatible layout is as unusable as a damaged file.
    bool incompatible = (code & 0xff) == SQLITE_ERROR;
    failure = {r.error(), is_corruption(code) || incompatible};
    sqlite3_close_v2(db);
    return nullptr;
  }
  return db;
}

std::unique_ptr<SearchCacheDb> open_search_cache(const std::string& folder) {
  OpenFailure failure;
  if (sqlite3* db = open_search_cache_file(folder, failure)) return std::make_unique<SearchCacheDb>(db);
  // Only a file that SQLite calls damaged is set aside; a busy, locked, read-only or full
  // disk keeps the user's saved searches where they are.
  if (failure.corrupt) {
    std::error_code ec;
    fs::path base = fs::path(folder) / "search_cache.db";
    std::string stamp = std::to_string(platform::now_millis());
    fs::rename(base, base.string() + ".corrupt-" + stamp, ec);
    if (ec) fs::remove(base, ec);
    // These side files belong to the database just moved away; SQLite must not find them beside
    // the new one.
    fs::remove(base.string() + "-wal", ec);
    fs::remove(base.string() + "-shm", ec);
    if (sqlite3* db = open_search_cache_file(folder, failure)) return std::make_unique<SearchCacheDb>(db);
  }
  // Reached when the failure was not corruption, or when the second attempt failed too.
  sqlite3* mem = nullptr;
  if (sqlite3_open_v2(":memory:", &mem, kOpenFlags, nullptr) != SQLITE_OK) std::abort();  // in-memory sqlite always opens
  sqlite3_extended_result_codes(mem, 1);
  if (!apply_cache_schema(mem)) std::abort();  // schema on a fresh in-memory db always succeeds
  return std::make_unique<SearchCacheDb>(mem, true);
}

// A clock before 1970 gives "0". The columns are TEXT and sort as text, which matches time order
// while the numbers have the same count of digits.
std::string now_millis_string() {
  int64_t ms = platform::now_millis();
  return ms < 0 ? "0" : std::to_string(ms);
}

}  // namespace tovenal_desktop_lib::search_cache
