#pragma once
// The matches of a filter set read from the local catalogue, in order, all in one read-only
// snapshot shared by several connections. One connection streams the ordered release ids (a
// narrow sort, which the server runs with its parallel workers); another streams at the same
// time the first batch by a plan that may walk an index on the ordering instead of sorting the
// whole match set, and its rows are handed out as they come, until the id stream has passed
// them; the columns of the following batches are fetched by id on the other connections side
// by side, while the rows of the current batch are handed out. A single statement would send
// its first row only after working out and sorting every wide row.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "platform/secret.hpp"
#include "sources/catalog_query.hpp"
#include "sources/pg.hpp"

namespace tovenal_desktop_lib::sources {

// Connects with the user's connection string; the message is the user's text.
Result<pg::Connection> connect_catalog(const std::string& dsn);

// The release id in the first column of a result row; a null or a text that is not an integer
// fails, naming the column.
Result<int64_t> release_id_at(const PGresult* res, int row);

// One row of the batch being handed out; valid until the next call.
struct CatalogRow {
  const PGresult* res;
  int row;
};

class CatalogReader {
 public:
  // Takes over `conn` (connected already) and opens up to `extra_connections` more with `dsn`,
  // all but one of them after the first batch was handed out; one that cannot be opened or
  // cannot share the snapshot is done without. The error is the server's cause.
  static Result<std::unique_ptr<CatalogReader>> start(pg::Connection conn, const platform::Secret& dsn,
                                                      const CatalogRead& read, int extra_connections);
  CatalogReader(const CatalogReader&) = delete;
  // Stops whatever still runs on the server, which would otherwise run on to its end.
  ~CatalogReader();

  // The next row in order, or none once every match was read. While it waits for the server it
  // looks at `cancel` and fails with ErrorKind::Cancelled once it is set.
  Result<std::optional<CatalogRow>> next(const std::atomic<bool>* cancel = nullptr);

  // How many connections fetch rows now (for the tests).
  size_t connections() const { return workers_.size(); }

 private:
  struct Worker {
    pg::Connection conn;
    bool busy = false;
    bool head = false;  // streaming the first-batch statement
  };
  struct Batch {
    size_t worker = 0;
    std::vector<int64_t> ids;         // in order
    std::vector<int64_t> sorted_ids;  // as sent
    pg::ResultSet res;
    std::vector<int> rows;  // the result row of each id, in order
    bool ready = false;
  };

  CatalogReader() = default;
  void open_one(bool run_head);
  Result<void> join_worker(pg::Connection conn, bool run_head);
  Result<void> dispatch();
  Result<void> wait_and_read(const std::atomic<bool>* cancel);
  bool may_read_ids() const;
  Result<void> read_ids(bool consume);
  Result<void> read_worker(size_t w);
  Result<void> read_head(size_t w);
  void stop_head();
  bool head_running() const;
  Result<void> order_batch(Batch& b);

  CatalogRead read_;
  platform::Secret dsn_;
  int to_open_ = 0;  // connections still to be opened
  std::string snapshot_;
  pg::Connection ids_conn_;
  bool ids_streaming_ = false;  // its statement still runs
  bool ids_done_ = false;       // every id is known
  bool handed_out_ = false;     // a row was taken
  bool head_stopped_ = false;   // asked to end before its last row
  int64_t ids_seen_ = 0;        // ids the stream gave so far
  int64_t covered_ = 0;         // the first places, given by the first-batch statement
  std::deque<pg::ResultSet> head_rows_;  // its rows not yet handed out, one a result
  std::vector<int64_t> head_ids_;        // its ids so far, sorted
  std::deque<int64_t> pending_;          // streamed ids not yet sent, from place pending_at_
  int64_t pending_at_ = 0;
  std::vector<Worker> workers_;
  std::deque<Batch> batches_;
  std::optional<Batch> current_;
  size_t pos_ = 0;
};

}  // namespace tovenal_desktop_lib::sources
