#pragma once
// One statement over the local catalogue in a read-only snapshot, its rows read one at a time
// as the server sends them. A cursor or LIMIT/OFFSET batches would cost the server its
// parallel workers and the reader a rescan per batch.
#include <optional>
#include <string>

#include "platform/result.hpp"
#include "sources/catalog_query.hpp"
#include "sources/pg.hpp"

namespace tovenal_desktop_lib::sources {

// Connects with the user's connection string; the message is the user's text.
Result<pg::Connection> connect_catalog(const std::string& dsn);

// The running statement. Leaving it before its end (cancel, a cap, a bad row) stops it on the
// server, which would otherwise run on to its end.
class CatalogStatement {
 public:
  // Opens the snapshot and sends the statement; the error is the server's cause.
  static Result<CatalogStatement> start(PGconn* conn, const CatalogQuery& query);
  CatalogStatement(CatalogStatement&& o) noexcept : conn_(o.conn_), ended_(o.ended_) { o.conn_ = nullptr; }
  CatalogStatement(const CatalogStatement&) = delete;
  ~CatalogStatement();

  // The next row as a one-row result, or none once the statement has ended well.
  Result<std::optional<pg::ResultSet>> next();

 private:
  explicit CatalogStatement(PGconn* conn) : conn_(conn) {}
  PGconn* conn_;
  bool ended_ = false;
};

}  // namespace tovenal_desktop_lib::sources
