#include "sources/catalog_stream.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace tovenal_desktop_lib::sources {
namespace {

// Compiling a plan (JIT) delays the first rows by a few hundred milliseconds and was measured to
// save nothing over a whole catalogue.
const std::string kBegin =
    "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET LOCAL extra_float_digits = 3; SET LOCAL jit = off";

const std::string kWalkSettings =
    "SET LOCAL enable_sort = off; SET LOCAL enable_seqscan = off; SET LOCAL enable_hashjoin = off; "
    "SET LOCAL enable_mergejoin = off";

// Several statements without parameters in one round trip (each costs the server a wake-up,
// which a busy machine makes long before the first rows); the result is the last one's.
Result<pg::ResultSet> exec_script(PGconn* c, const std::string& sql) {
  pg::ResultSet r(PQexec(c, sql.c_str()));
  const auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return fail(pg::error_cause(c, r.get()));
  return r;
}

const std::string kRowsStatement = "catalog_rows";
const char* const kRepeatedId = "catalog.releases holds a release_id more than once; every release needs its own";

}  // namespace

Result<int64_t> release_id_at(const PGresult* res, int row) {
  // Rows are fetched by id: a release without one cannot be read.
  if (PQgetisnull(res, row, 0)) return fail("error retrieving column release_id: unexpected null value");
  const char* text = PQgetvalue(res, row, 0);
  int64_t id = 0;
  auto [end, ec] = std::from_chars(text, text + std::strlen(text), id);
  if (ec != std::errc() || *end) return fail("error retrieving column release_id: not an integer");
  return id;
}

Result<pg::Connection> connect_catalog(const std::string& dsn) {
  auto conn = pg::connect(dsn);
  if (!conn) return fail("No se pudo conectar con discogs_catalog: " + conn.error());
  return conn;
}

Result<std::unique_ptr<CatalogReader>> CatalogReader::start(pg::Connection conn, const platform::Secret& dsn,
                                                            const CatalogRead& read, int extra_connections) {
  std::unique_ptr<CatalogReader> r(new CatalogReader());
  r->read_ = read;
  PGconn* c = conn.get();
  if (extra_connections > 0) {
    // The other connections join this snapshot; a server that exports none gets one connection.
    auto snapshot = exec_script(c, kBegin + "; SELECT pg_export_snapshot()");
    if (snapshot && PQntuples(snapshot->get()) == 1) {
      r->snapshot_ = PQgetvalue(snapshot->get(), 0, 0);
    } else {
      (void)exec_script(c, "ROLLBACK");
      TOVENAL_CHECK(exec_script(c, kBegin));
    }
  } else {
    TOVENAL_CHECK(exec_script(c, kBegin));
  }
  TOVENAL_CHECK(pg::send_streaming(c, read.ids.text, read.ids.params));
  r->ids_conn_ = std::move(conn);
  r->ids_streaming_ = true;
  if (!r->snapshot_.empty() && extra_connections > 0) {
    // One more for the first batch now; the others once it was handed out, for a connection
    // takes the server a while to set up.
    r->dsn_ = dsn;
    r->to_open_ = extra_connections;
    r->open_one(!read.head.empty());
  }
  return r;
}

void CatalogReader::open_one(bool run_head) {
  auto extra = connect_catalog(dsn_.text());
  // The server takes no more connections: the others do the work.
  to_open_ = extra ? to_open_ - 1 : 0;
  if (extra) (void)join_worker(std::move(*extra), run_head);
}

Result<void> CatalogReader::join_worker(pg::Connection conn, bool run_head) {
  PGconn* c = conn.get();
  TOVENAL_TRY(snapshot, pg::quote_literal(c, snapshot_));
  std::string begin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET TRANSACTION SNAPSHOT " + snapshot +
                      kBegin.substr(kBegin.find(';'));
  Worker w{std::move(conn)};
  if (run_head) {
    // Unsure how many rows match, the planner tends to sort them all rather than walk the
    // ordering index and stop after one batch; without such an index it sorts anyway. Thinking
    // few rows pass, it also joins a companion table by scanning it whole for every row that
    // does (millions of comparisons per row, measured): the walk looks each one up by index.
    // In a savepoint, so that a head stopped half-way leaves the connection fit for batches,
    // which it prepares for once the head has ended.
    TOVENAL_CHECK(exec_script(c, begin + "; SAVEPOINT head; " + kWalkSettings));
    TOVENAL_CHECK(pg::send_streaming(c, read_.head, read_.ids.params));
    w.busy = w.head = true;
  } else {
    TOVENAL_CHECK(exec_script(c, begin));
    TOVENAL_CHECK(pg::prepare(c, kRowsStatement, read_.rows));
  }
  workers_.push_back(std::move(w));
  return {};
}

CatalogReader::~CatalogReader() {
  if (ids_conn_ && ids_streaming_) pg::cancel(ids_conn_.get());
  for (auto& w : workers_)
    if (w.busy) pg::cancel(w.conn.get());
}

bool CatalogReader::head_running() const {
  return std::any_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.head; });
}

Result<void> CatalogReader::dispatch() {
  // The places the first-batch statement gave are not fetched again; until it has ended, the
  // place it will stop at is not known.
  while (!pending_.empty() && pending_at_ < covered_) {
    pending_.pop_front();
    ++pending_at_;
  }
  if (head_running()) return {};
  while (batches_.size() < workers_.size()) {
    const size_t n = pending_.size() >= kCatalogReadBatch ? kCatalogReadBatch : ids_done_ ? pending_.size() : 0;
    if (n == 0) return {};
    auto idle = std::find_if(workers_.begin(), workers_.end(), [](const Worker& w) { return !w.busy; });
    if (idle == workers_.end()) return {};
    Batch b;
    b.worker = static_cast<size_t>(idle - workers_.begin());
    b.ids.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    pending_at_ += static_cast<int64_t>(n);
    // In id order the server's lookups stay near each other in the tables and indexes.
    b.sorted_ids = b.ids;
    std::sort(b.sorted_ids.begin(), b.sorted_ids.end());
    std::string literal = "{";
    for (size_t i = 0; i < b.sorted_ids.size(); ++i) {
      if (i) literal += ',';
      literal += std::to_string(b.sorted_ids[i]);
    }
    literal += '}';
    TOVENAL_CHECK(pg::send_prepared(idle->conn.get(), kRowsStatement, {literal}));
    idle->busy = true;
    batches_.push_back(std::move(b));
  }
  return {};
}

Result<std::optional<CatalogRow>> CatalogReader::next(const std::atomic<bool>* cancel) {
  for (;;) {
    if (handed_out_ && to_open_ > 0) open_one(false);
    if (current_ && pos_ < current_->rows.size())
      return std::optional<CatalogRow>(CatalogRow{current_->res.get(), current_->rows[pos_++]});
    current_.reset();
    if (!head_rows_.empty()) {
      current_.emplace(Batch{});
      current_->res = std::move(head_rows_.front());
      current_->rows = {0};
      head_rows_.pop_front();
      pos_ = 0;
      handed_out_ = true;
      continue;
    }
    TOVENAL_CHECK(dispatch());
    if (!batches_.empty() && batches_.front().ready) {
      current_ = std::move(batches_.front());
      batches_.pop_front();
      pos_ = 0;
      handed_out_ = true;
      TOVENAL_CHECK(dispatch());
      continue;
    }
    if (ids_done_ && pending_.empty() && batches_.empty() && !head_running()) return std::optional<CatalogRow>();
    TOVENAL_CHECK(wait_and_read(cancel));
  }
}

bool CatalogReader::may_read_ids() const {
  // With nobody else to fetch rows, every id is read first and this connection fetches them;
  // otherwise ids are read as far as the batches need them, and the stream waits meanwhile.
  return ids_streaming_ && !ids_done_ &&
         (workers_.empty() || pending_.size() < kCatalogReadBatch * (workers_.size() + 1));
}

Result<void> CatalogReader::wait_and_read(const std::atomic<bool>* cancel) {
  // What libpq holds already does not show on the socket.
  bool progressed = false;
  if (may_read_ids() && !pg::busy(ids_conn_.get())) {
    TOVENAL_CHECK(read_ids(false));
    progressed = true;
  }
  for (size_t w = 0; w < workers_.size(); ++w)
    if (workers_[w].busy && !pg::busy(workers_[w].conn.get())) {
      TOVENAL_CHECK(read_worker(w));
      progressed = true;
    }
  if (progressed) return {};

  std::vector<pollfd> fds;
  std::vector<ptrdiff_t> owner;  // -1: the id stream
  if (may_read_ids()) {
    fds.push_back({PQsocket(ids_conn_.get()), POLLIN, 0});
    owner.push_back(-1);
  }
  // Only the answer needed next is waited for: the others wait in their sockets, and reading
  // them as their pieces arrive would cost a wake-up each.
  for (size_t w = 0; w < workers_.size(); ++w)
    if (workers_[w].busy && (workers_[w].head || (!batches_.empty() && batches_.front().worker == w))) {
      fds.push_back({PQsocket(workers_[w].conn.get()), POLLIN, 0});
      owner.push_back(static_cast<ptrdiff_t>(w));
    }
  if (fds.empty()) return fail("the catalogue reading has nothing left to wait for");
  for (;;) {
    if (cancel && cancel->load()) return fail(ErrorKind::Cancelled, "cancelled");
    int ready = ::poll(fds.data(), fds.size(), 100);  // the cancel flag is looked at in between
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) return fail(std::string("poll: ") + std::strerror(errno));
  }
  for (size_t i = 0; i < fds.size(); ++i) {
    if (!fds[i].revents) continue;
    if (owner[i] < 0) {
      TOVENAL_CHECK(read_ids(true));
      continue;
    }
    const auto w = static_cast<size_t>(owner[i]);
    TOVENAL_CHECK(pg::consume_input(workers_[w].conn.get()));
    if (!pg::busy(workers_[w].conn.get())) TOVENAL_CHECK(read_worker(w));
  }
  return {};
}

Result<void> CatalogReader::read_ids(bool consume) {
  PGconn* c = ids_conn_.get();
  if (consume) TOVENAL_CHECK(pg::consume_input(c));
  while (may_read_ids() && !pg::busy(c)) {
    TOVENAL_TRY(row, pg::next_row(c));
    if (row) {
      TOVENAL_TRY(id, release_id_at(row->get(), 0));
      pending_.push_back(id);
      // A whole batch past the places the first-batch statement gave: the rest comes sooner by id.
      if (++ids_seen_ >= covered_ + kCatalogReadBatch) stop_head();
      continue;
    }
    ids_streaming_ = false;
    ids_done_ = true;
    stop_head();
    // It holds the snapshot the others share, so it can fetch rows like them.
    TOVENAL_CHECK(pg::prepare(c, kRowsStatement, read_.rows));
    workers_.push_back(Worker{std::move(ids_conn_)});
  }
  return {};
}

Result<void> CatalogReader::read_worker(size_t w) {
  if (workers_[w].head) return read_head(w);
  auto b = std::find_if(batches_.begin(), batches_.end(), [&](const Batch& x) { return x.worker == w && !x.ready; });
  if (b == batches_.end()) return fail("a catalogue connection answered what it was not asked");
  TOVENAL_TRY(res, pg::receive(workers_[w].conn.get()));
  workers_[w].busy = false;
  b->res = std::move(res);
  TOVENAL_CHECK(order_batch(*b));
  b->ready = true;
  return {};
}

void CatalogReader::stop_head() {
  if (head_stopped_) return;
  for (auto& w : workers_)
    if (w.head) {
      head_stopped_ = true;
      pg::cancel(w.conn.get());
    }
}

Result<void> CatalogReader::read_head(size_t w) {
  Worker& worker = workers_[w];
  PGconn* c = worker.conn.get();
  while (!pg::busy(c)) {
    auto row = pg::next_row(c);
    if (row && *row) {
      // Rows that come after the stop are still in order: they are kept.
      TOVENAL_TRY(id, release_id_at((*row)->get(), 0));
      auto at = std::lower_bound(head_ids_.begin(), head_ids_.end(), id);
      if (at != head_ids_.end() && *at == id) return fail(kRepeatedId);
      head_ids_.insert(at, id);
      head_rows_.push_back(std::move(**row));
      ++covered_;
      continue;
    }
    worker.busy = worker.head = false;
    // The error of a stopped statement is the stop itself.
    if (!row && !head_stopped_) return std::move(row).take_error();
    TOVENAL_CHECK(exec_script(c, "ROLLBACK TO SAVEPOINT head"));
    TOVENAL_CHECK(pg::prepare(c, kRowsStatement, read_.rows));
    if (row && covered_ < kCatalogReadBatch) {
      pending_.clear();
      ids_done_ = true;  // that was every match
    }
    return {};
  }
  return {};
}

Result<void> CatalogReader::order_batch(Batch& b) {
  const PGresult* res = b.res.get();
  const int n = PQntuples(res);
  std::vector<std::pair<int64_t, int>> got;
  got.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    TOVENAL_TRY(id, release_id_at(res, i));
    got.emplace_back(id, i);
  }
  std::sort(got.begin(), got.end());
  const std::vector<int64_t>& sorted = b.sorted_ids;
  bool same = got.size() == sorted.size();
  for (size_t i = 0; same && i < got.size(); ++i) same = got[i].first == sorted[i] && (i == 0 || sorted[i] != sorted[i - 1]);
  if (!same) return fail(kRepeatedId);
  b.rows.resize(b.ids.size());
  for (size_t p = 0; p < b.ids.size(); ++p)
    b.rows[p] = std::lower_bound(got.begin(), got.end(), std::pair<int64_t, int>(b.ids[p], -1))->second;
  return {};
}

}  // namespace tovenal_desktop_lib::sources
