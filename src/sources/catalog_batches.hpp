#pragma once
// The catalogue as the prefilter of a search that completes every candidate live, a second or
// more each, so that one run lasts hours: no transaction and no statement stays open while the
// candidates are completed. Every matching id is read first in one short statement (8 bytes
// each), then each batch's columns by id in a statement of its own. A connection that the server
// closed (a time-out of idle sessions, a restart) is opened again and the statement sent again,
// a few times; every wait for the server looks at the cancel flag.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "platform/secret.hpp"
#include "sources/catalog_query.hpp"
#include "sources/catalog_rows.hpp"
#include "sources/pg.hpp"

namespace tovenal_desktop_lib::sources {

// Times a statement is sent again on a connection opened anew before the reading fails.
inline constexpr int kCatalogReconnects = 3;

struct CatalogBatches {
  platform::Secret dsn;
  CatalogRead read;
  const std::atomic<bool>* cancel = nullptr;
  // Told before each new connection that replaces a dropped one.
  std::function<void(const std::string&)> on_reconnect;
  pg::Connection conn{};
  bool rows_prepared = false;  // on this connection
  std::vector<int64_t> ids{};  // every match, in the statement's order
  size_t next_id = 0;

  // Connects; the error is the user's text.
  static Result<CatalogBatches> connect(platform::Secret dsn, CatalogRead read, const std::atomic<bool>* cancel,
                                        std::function<void(const std::string&)> on_reconnect = {});
  // Reads every matching id; the error is the server's cause, of kind Cancelled once the flag
  // is set.
  Result<void> read_ids();
  // The candidates of the next `size` ids in order (ids that left the catalogue meanwhile are
  // left out); empty once every id was read.
  Result<std::vector<CatalogCandidate>> next(size_t size);
};

}  // namespace tovenal_desktop_lib::sources
