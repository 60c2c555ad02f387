#pragma once
// Statements, transactions and the lock frame on the cache connection. Every value reaches
// SQLite as a positional parameter; every failure is the database's own message.
#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/result.hpp"
#include "search_cache/db.hpp"

namespace tovenal_desktop_lib::search_cache {

// The text of a single-row query that found no row.
inline constexpr std::string_view kNoRows = "Query returned no rows";

using Param = std::variant<std::string_view, int64_t>;

class Statement {
 public:
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds ?1, ?2 ... in order; a failed bind is reported by the next step.
  Statement& bind(std::initializer_list<Param> params);
  Statement& bind_at(int index, const Param& p);
  // True when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end, for statements without rows.
  Result<void> run();
  // Ready for the next set of parameters.
  void reset();

  // Columns by position; a value of another storage class is an error, not a conversion.
  Result<std::string> text(int col) const;
  Result<int64_t> i64(int col) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* s) : db_(db), stmt_(s) {}
  Result<void> column_type(int col, int wanted) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::string bind_error_;
};

Result<void> execute(sqlite3* db, std::string_view sql, std::initializer_list<Param> params = {});
// Reads the first column of the first row; no row fails with kNoRows.
Result<std::string> query_row_string(sqlite3* db, std::string_view sql, std::initializer_list<Param> params);
Result<int64_t> query_row_i64(sqlite3* db, std::string_view sql, std::initializer_list<Param> params);

// Rolls back on destruction unless committed.
class Transaction {
 public:
  static Result<Transaction> begin(sqlite3* db, const char* begin_sql = "BEGIN DEFERRED");
  Transaction(Transaction&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Result<void> commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// The texts of a broken lock that more than one file's operations give.
inline constexpr std::string_view kReadText = "No se pudo leer la cache de busquedas";
inline constexpr std::string_view kUpdateText = "No se pudo actualizar la cache de busquedas";

// The frame of every cache operation: the lock is held for the whole body; a lock that an
// earlier holder left broken fails at once with the operation's own fixed text, a cache
// closed at the end of the run with kClosedText.
template <class F>
auto with_cache_lock(SearchCacheDb& cache, std::string_view broken_text, F body) -> decltype(body(cache.conn)) {
  auto guard = cache.mutex.lock();
  if (guard.broken()) return fail(std::string(broken_text));
  if (cache.closed) return fail(kClosedText);
  return body(cache.conn);
}

}  // namespace tovenal_desktop_lib::search_cache
