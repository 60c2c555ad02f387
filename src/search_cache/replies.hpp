#pragma once
// The records that the cache commands answer with, and their compact JSON forms in the key
// order the interface reads them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json.hpp"
#include "search_cache/store.hpp"

namespace tovenal_desktop_lib::search_cache {

// A saved search's items as they stand, counted when it is listed.
struct ItemCounts {
  int64_t fetched = 0;  // what its detail shows: final items, failed ones included
  int64_t pending = 0;  // waiting for their details
};

struct SavedSearchSummary {
  std::string id;
  std::string source;
  std::string label;
  std::string status;
  int64_t resultCount = 0;
  bool favorite = false;
  std::string createdAt;
  std::string updatedAt;
  // Bandcamp searches only, written after the fields above as "fetchedCount" and "pendingCount".
  std::optional<ItemCounts> counts;
};

struct SellerRefreshState {
  std::string sellerUsername;
  int64_t nextPage = 1;
  int64_t totalPages = 0;
  int64_t seenCount = 0;
  std::string startedAt;
};

void write_saved_search_summary_json(const SavedSearchSummary& s, std::string& out);
std::string write_saved_search_summaries_json(const std::vector<SavedSearchSummary>& list);
// Resume state and items come from parsed values, so their object members are in byte order.
void write_saved_search_items(const std::vector<json>& items, std::string& out);
std::string write_saved_search_detail_json(const SavedSearchDetail& d);
std::string write_seller_refresh_state_json(const SellerRefreshState& s);

}  // namespace tovenal_desktop_lib::search_cache
