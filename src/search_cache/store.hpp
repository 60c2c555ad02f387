#pragma once
// The saved search store: resumable searches, their ordered items and their resume state.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "records/json.hpp"
#include "search_cache/db.hpp"

namespace tovenal_desktop_lib::search_cache {

inline constexpr std::string_view kCacheOpenText = "No se pudo abrir la cache de busquedas";

// The states a saved search is in; saved searches on disk hold their texts.
enum class SavedStatus { Running, Completed, Aborted, Failed };
// "running", "completed", "aborted" or "failed".
std::string_view saved_status_text(SavedStatus status);

struct SavedSearchItem {
  std::string item_key;         // unique within its search
  bool detail_fetched = true;   // false while the item still waits for its details
  json payload;
};

struct SavedSearchDetail {
  std::string id;
  std::string source;
  std::string label;
  std::string status;
  json resumeState;
  int64_t resultCount = 0;
  bool favorite = false;
  std::string createdAt;
  std::string updatedAt;
  std::vector<json> items;  // final items only, in arrival order
};

// What a resumed run needs of its saved search: never its items.
struct SavedResumeState {
  std::string source;
  json resumeState;
};

struct PendingItem {
  std::string item_key;
  json payload;
};

// A pending item as stored: its payload is left unread, so one damaged row spoils nothing else.
struct PendingRow {
  std::string item_key;
  int64_t position = 0;
  std::string payload;
};

// Evicts the oldest non-favourite search of that user and source once there are three, and
// inserts the new one; both or neither happen. Answers the new id.
Result<std::string> create_saved_search(SearchCacheDb& cache, std::string_view user_id, std::string_view source,
                                        std::string_view label);
Result<void> mark_saved_search_failed(SearchCacheDb& cache, std::string_view id);
// Merges `patch` one level deep into the stored state, recounts the items and renews updated_at.
Result<void> save_resume_state(SearchCacheDb& cache, std::string_view id, json patch, SavedStatus status);
// Keys already stored are skipped; positions follow arrival order and may have gaps.
Result<void> append_saved_search_items(SearchCacheDb& cache, std::string_view id,
                                       const std::vector<SavedSearchItem>& items);
// Both in one transaction: a stop between them can neither keep the items without the state
// that counts them nor the reverse.
Result<void> append_items_and_save_resume_state(SearchCacheDb& cache, std::string_view id,
                                                const std::vector<SavedSearchItem>& items, json patch,
                                                SavedStatus status);
Result<void> mark_item_detail_fetched(SearchCacheDb& cache, std::string_view id, std::string_view item_key,
                                      const json& payload);
// Whether the search already holds an item under that key, final or pending.
Result<bool> has_saved_search_item(SearchCacheDb& cache, std::string_view id, std::string_view item_key);
// The keys of every item of the search, pending or final, in position order.
Result<std::vector<std::string>> saved_search_item_keys(SearchCacheDb& cache, std::string_view id);
Result<int64_t> count_fetched_items(SearchCacheDb& cache, std::string_view id);
// The same two counts on a connection already held, for an operation that reads more under one
// hold of the lock. Fetched items are final, those whose page failed included.
Result<int64_t> fetched_item_count(sqlite3* db, std::string_view id);
Result<int64_t> pending_item_count(sqlite3* db, std::string_view id);
Result<std::vector<PendingItem>> pending_detail_items(SearchCacheDb& cache, std::string_view id);
Result<int64_t> count_pending_items(SearchCacheDb& cache, std::string_view id);
// Up to `limit` pending items whose position is above `after_position`, in position order.
Result<std::vector<PendingRow>> pending_rows_after(SearchCacheDb& cache, std::string_view id, int64_t after_position,
                                                   size_t limit);
// Only the owner's search is found; another user's fails like an unknown id. Reads only.
Result<SavedResumeState> load_resume_state(SearchCacheDb& cache, std::string_view id, std::string_view user_id);
Result<SavedSearchDetail> load_saved_search_detail(SearchCacheDb& cache, std::string_view id,
                                                   std::string_view user_id);

}  // namespace tovenal_desktop_lib::search_cache
