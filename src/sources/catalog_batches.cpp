/*
 * Reads a catalogue search in two stages over one libpq connection: first the full list of
 * matching ids, then the rows of each batch through a prepared statement. read_ids fills the list
 * and sets the position to its start, and every call of next takes the following slice, so
 * read_ids has to come first. Both run their statements through with_reconnect, which replaces a
 * lost connection and runs the whole step again. The position and the id list change only after
 * success, so a failed call can be repeated.
 */
#include "sources/catalog_batches.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sources/catalog_stream.hpp"

namespace tovenal_desktop_lib::sources {
namespace {

const std::string kRowsStatement = "catalog_batch_rows";

Error cancelled() { return fail(ErrorKind::Cancelled, "cancelled"); }

// Waits until what the server sent so far lets libpq answer without blocking.
Result<void> wait_ready(PGconn* c, const std::atomic<bool>* cancel) {
  // Checked before the first poll, because the answer may already lie in libpq's buffer and the
  // socket would then stay silent.
  while (pg::busy(c)) {
    if (cancel && cancel->load()) {
      pg::cancel(c);
      return cancelled();
    }
    pollfd fd{PQsocket(c), POLLIN, 0};
    int ready = ::poll(&fd, 1, 100);  // the cancel flag is looked at in between
    // A signal makes poll return -1 with EINTR; like a time-out, that only leads round the loop to
    // the cancel flag again.
    if (ready < 0 && errno != EINTR) return fail(std::string("poll: ") + std::strerror(errno));
    if (ready > 0) TOVENAL_CHECK(pg::consume_input(c));
  }
  return {};
}

// A null connection counts as dropped, so one that was reset is opened again by the same path.
bool dropped(PGconn* c) { return !c || PQstatus(c) == CONNECTION_BAD; }

Result<pg::Connection> connect_for_batches(const std::string& dsn) {
  TOVENAL_TRY(conn, connect_catalog(dsn));
  // Session settings, not a transaction's: none is kept open between the statements.
  for (const char* setting : {"SET extra_float_digits = 3", "SET jit = off"})
    TOVENAL_CHECK(pg::exec(conn.get(), setting));
  return conn;
}

// The ids arrive row by row, and the wait before each next_row keeps that call from blocking where
// the cancel flag is not seen. A null row marks the end. The list is local, so a run cut off
// halfway leaves nothing behind for the next one.
Result<std::vector<int64_t>> read_all_ids(PGconn* c, const CatalogQuery& q, const std::atomic<bool>* cancel) {
  std::vector<int64_t> ids;
  TOVENAL_CHECK(pg::send_streaming(c, q.text, q.params));
  while (true) {
    TOVENAL_CHECK(wait_ready(c, cancel));
    TOVENAL_TRY(row, pg::next_row(c));
    if (!row) return ids;
    TOVENAL_TRY(id, release_id_at(row->get(), 0));
    ids.push_back(id);
  }
}

// Planning the statement waits for the tables' locks too, so it is sent like any statement.
Result<void> prepare_rows(PGconn* c, const std::string& sql, const std::atomic<bool>* cancel) {
  // No parameter types are given: the server takes them from the casts in the statement's text.
  if (!PQsendPrepare(c, kRowsStatement.c_str(), sql.c_str(), 0, nullptr)) return fail(pg::error_cause(c, nullptr));
  TOVENAL_CHECK(wait_ready(c, cancel));
  TOVENAL_CHECK(pg::receive(c));
  return {};
}

// Ids 3, 7 and 9 travel as the single array literal "{3,7,9}", so one prepared statement serves
// batches of every size.
Result<pg::ResultSet> read_batch(PGconn* c, const std::vector<int64_t>& sorted, const std::atomic<bool>* cancel) {
  std::string literal = "{";
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i) literal += ',';
    literal += std::to_string(sorted[i]);
  }
  literal += '}';
  TOVENAL_CHECK(pg::send_prepared(c, kRowsStatement, {literal}));
  TOVENAL_CHECK(wait_ready(c, cancel));
  return pg::receive(c);
}

// Runs `step` on the connection, opening it again when the server dropped it.
template <class T, class Step>
Result<T> with_reconnect(CatalogBatches& b, Step step) {
  // Attempt 0 is the normal run and attempts 1 to 3 are the repeats, so the step runs four times
  // at most. A failed connect uses up an attempt too.
  for (int attempt = 0;; ++attempt) {
    if (dropped(b.conn.get())) {
      if (b.cancel && b.cancel->load()) return cancelled();
      if (b.on_reconnect && attempt > 0)
        b.on_reconnect("Se perdio la conexion con discogs_catalog; se vuelve a conectar (intento " +
                       std::to_string(attempt) + " de " + std::to_string(kCatalogReconnects) + ")...");
      auto conn = connect_for_batches(b.dsn.text());
      if (!conn) {
        if (attempt >= kCatalogReconnects) return std::move(conn).take_error();
        continue;
      }
      b.conn = std::move(*conn);
      // A prepared statement lives in the server session that made it, so the new connection has
      // none.
      b.rows_prepared = false;
    }
    auto r = step(b.conn.get());
    // An error on a connection that still stands is the statement's own and would come back the
    // same, so only a lost connection leads to another attempt.
    if (r || r.kind() == ErrorKind::Cancelled || !dropped(b.conn.get()) || attempt >= kCatalogReconnects) return r;
    b.conn.reset();
  }
}

}  // namespace

Result<CatalogBatches> CatalogBatches::connect(platform::Secret dsn, CatalogRead read, const std::atomic<bool>* cancel,
                                               std::function<void(const std::string&)> on_reconnect) {
  CatalogBatches b{std::move(dsn), std::move(read), cancel, std::move(on_reconnect)};
  // The first connection's failure is the user's to fix: it is not tried again.
  TOVENAL_TRY(conn, connect_for_batches(b.dsn.text()));
  b.conn = std::move(conn);
  return b;
}

Result<void> CatalogBatches::read_ids() {
  TOVENAL_TRY(all, with_reconnect<std::vector<int64_t>>(*this, [&](PGconn* c) { return read_all_ids(c, read.ids, cancel); }));
  ids = std::move(all);
  next_id = 0;
  return {};
}

Result<std::vector<CatalogCandidate>> CatalogBatches::next(size_t size) {
  std::vector<CatalogCandidate> out;
  const size_t end = std::min(ids.size(), next_id + size);
  if (next_id >= end) return out;
  // In id order the server's lookups stay near each other in the tables and indexes.
  std::vector<int64_t> sorted(ids.begin() + static_cast<std::ptrdiff_t>(next_id),
                              ids.begin() + static_cast<std::ptrdiff_t>(end));
  std::sort(sorted.begin(), sorted.end());
  TOVENAL_TRY(res, with_reconnect<pg::ResultSet>(*this, [&](PGconn* c) -> Result<pg::ResultSet> {
    // Preparing belongs inside the step: after a reconnect the flag is false again and the
    // statement is prepared before the batch is resent.
    if (!rows_prepared) {
      TOVENAL_CHECK(prepare_rows(c, read.rows, cancel));
      rows_prepared = true;
    }
    return read_batch(c, sorted, cancel);
  }));
  const PGresult* r = res.get();
  TOVENAL_TRY(cols, catalog_candidate_columns(r));
  std::vector<std::pair<int64_t, int>> by_id;
  for (int i = 0; i < PQntuples(r); ++i) {
    TOVENAL_TRY(id, release_id_at(r, i));
    by_id.emplace_back(id, i);
  }
  // Sorted by id for the binary search below; this also puts equal ids side by side, where
  // adjacent_find can see them.
  std::sort(by_id.begin(), by_id.end());
  if (std::adjacent_find(by_id.begin(), by_id.end(), [](auto& a, auto& b) { return a.first == b.first; }) !=
      by_id.end())
    return fail("catalog.releases holds a release_id more than once; every release needs its own");
  // Walks the ids in the search's own order, which the sort for the server had given up.
  for (size_t p = next_id; p < end; ++p) {
    // Row numbers start at 0, so -1 sorts before each real pair: looking for id 7 in {(3,1),(7,0)}
    // lands on (7,0), row 0 of the result.
    auto it = std::lower_bound(by_id.begin(), by_id.end(), std::pair<int64_t, int>(ids[p], -1));
    if (it == by_id.end() || it->first != ids[p]) continue;  // gone from the catalogue since
    TOVENAL_TRY(candidate, catalog_row_to_candidate(r, it->second, cols));
    out.push_back(std::move(candidate));
  }
  next_id = end;
  return out;
}

}  // namespace tovenal_desktop_lib::sources
