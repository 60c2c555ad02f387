/*
 * Turns SQLite's C calls into Result values and ties statements and transactions to object
 * lifetimes. A Statement is prepared, bound, stepped and read, and can be reset for another round;
 * execute and the query_row functions do one such round in a single call. Nothing here takes the
 * cache lock, so the caller must hold it for as long as a Statement or Transaction is alive.
 */
#include "search_cache/sql.hpp"

#include <utility>

namespace tovenal_desktop_lib::search_cache {

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  // The length is passed along, so the view needs no terminating zero. Only the first statement of
  // the text is compiled, which rules out batches here.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK) {
    std::string msg = sql_error_text(db);
    sqlite3_finalize(s);
    return fail(msg);
  }
  return Statement(db, s);
}

// The source keeps a null statement, and sqlite3_finalize accepts null, so destroying it is
// harmless.
Statement::Statement(Statement&& o) noexcept
    : db_(o.db_), stmt_(std::exchange(o.stmt_, nullptr)), bind_error_(std::move(o.bind_error_)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    sqlite3_finalize(stmt_);
    db_ = o.db_;
    stmt_ = std::exchange(o.stmt_, nullptr);
    bind_error_ = std::move(o.bind_error_);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// SQLITE_TRANSIENT makes SQLite copy the text, so the view may die after this call. The first
// error's message is saved at once, because a later bind on the connection would replace it.
Statement& Statement::bind_at(int index, const Param& p) {
  int rc;
  if (const auto* s = std::get_if<std::string_view>(&p))
    rc = sqlite3_bind_text64(stmt_, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  else
    rc = sqlite3_bind_int64(stmt_, index, std::get<int64_t>(p));
  if (rc != SQLITE_OK && bind_error_.empty()) bind_error_ = sql_error_text(db_);
  return *this;
}

Statement& Statement::bind(std::initializer_list<Param> params) {
  int i = 1;
  for (const Param& p : params) bind_at(i++, p);
  return *this;
}

Result<bool> Statement::step() {
  // A statement with a failed bind is not run, since the parameter would still hold NULL or its
  // previous value.
  if (!bind_error_.empty()) return fail(bind_error_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sql_error_text(db_));
}

Result<void> Statement::run() {
  while (true) {
    TOVENAL_TRY(more, step());
    if (!more) return {};
  }
}

void Statement::reset() {
  // The return code only repeats a failure that step already reported. Reset keeps the bound
  // values, so a parameter that is not bound again keeps its last one.
  sqlite3_reset(stmt_);
  bind_error_.clear();
}

Result<void> Statement::column_type(int col, int wanted) const {
  int t = sqlite3_column_type(stmt_, col);
  if (t == wanted) return {};
  // Indexed by SQLite's type codes 1 to 5. A NULL in column 3 named resume_state gives "Invalid
  // column type Null at index: 3, name: resume_state".
  static const char* const names[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
  const char* name = sqlite3_column_name(stmt_, col);
  return fail(std::string("Invalid column type ") + (t >= 1 && t <= 5 ? names[t] : "Unknown") +
              " at index: " + std::to_string(col) + ", name: " + (name ? name : ""));
}

Result<std::string> Statement::text(int col) const {
  TOVENAL_CHECK(column_type(col, SQLITE_TEXT));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  // The byte count keeps embedded zeros, and the copy is needed because SQLite's pointer is valid
  // only until the next step, reset or finalize.
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

Result<int64_t> Statement::i64(int col) const {
  TOVENAL_CHECK(column_type(col, SQLITE_INTEGER));
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<void> execute(sqlite3* db, std::string_view sql, std::initializer_list<Param> params) {
  TOVENAL_TRY(st, Statement::prepare(db, sql));
  return st.bind(params).run();
}

namespace {
// read runs while the statement is still alive and must return a value of its own. Further rows
// are not looked at.
template <class T, class Read>
Result<T> query_row(sqlite3* db, std::string_view sql, std::initializer_list<Param> params, Read read) {
  TOVENAL_TRY(st, Statement::prepare(db, sql));
  TOVENAL_TRY(row, st.bind(params).step());
  if (!row) return fail(std::string(kNoRows));
  return read(st);
}
}  // namespace

Result<std::string> query_row_string(sqlite3* db, std::string_view sql, std::initializer_list<Param> params) {
  return query_row<std::string>(db, sql, params, [](const Statement& s) { return s.text(0); });
}

Result<int64_t> query_row_i64(sqlite3* db, std::string_view sql, std::initializer_list<Param> params) {
  return query_row<int64_t>(db, sql, params, [](const Statement& s) { return s.i64(0); });
}

// The object exists only after BEGIN succeeded, so a failed begin rolls nothing back.
Result<Transaction> Transaction::begin(sqlite3* db, const char* begin_sql) {
  TOVENAL_CHECK(execute(db, begin_sql));
  return Transaction(db);
}

Transaction::~Transaction() {
  // Some errors, such as a full disk, can make SQLite roll back by itself; autocommit is then on
  // again and a second ROLLBACK would fail.
  if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<void> Transaction::commit() {
  // On failure db_ stays set, so the destructor still rolls back a transaction that a busy
  // database refused to commit.
  if (auto r = execute(db_, "COMMIT"); !r) return r;
  db_ = nullptr;
  return {};
}

}  // namespace tovenal_desktop_lib::search_cache
