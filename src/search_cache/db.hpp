#pragma once
// The search cache database: one SQLite connection behind one mutex.
#include <memory>
#include <string>

#include "platform/poison_mutex.hpp"
#include "platform/result.hpp"

// The SQLite handle stays opaque here: command files include this header, not SQLite's.
struct sqlite3;

namespace tovenal_desktop_lib::search_cache {

struct SearchCacheDb {
  platform::PoisonMutex mutex;
  sqlite3* conn = nullptr;
  bool in_memory = false;
  bool closed = false;  // by close_connection, for good: every later operation says so

  SearchCacheDb() = default;
  explicit SearchCacheDb(sqlite3* c, bool memory = false) : conn(c), in_memory(memory) {}
  SearchCacheDb(const SearchCacheDb&) = delete;
  SearchCacheDb& operator=(const SearchCacheDb&) = delete;
  ~SearchCacheDb();
};

// Closes the connection for good, under the cache's lock: an operation under way finishes
// first, and every later one fails with kClosedText.
void close_connection(SearchCacheDb& cache);
inline constexpr const char* kClosedText = "La cache de busquedas esta cerrada";

// Never fails: a corrupt file is set aside and created anew; any other failure keeps the file
// untouched and the cache lives in memory for this run.
std::unique_ptr<SearchCacheDb> open_search_cache(const std::string& folder);

struct OpenFailure {
  std::string message;
  bool corrupt = false;  // SQLite said the file is damaged or not a database
};
// The connection with the schema applied, or why it failed.
sqlite3* open_search_cache_file(const std::string& folder, OpenFailure& failure);
Result<void> apply_cache_schema(sqlite3* db);
void migrate_favorite_column(sqlite3* db);
std::string now_millis_string();
std::string sql_error_text(sqlite3* db);

}  // namespace tovenal_desktop_lib::search_cache
