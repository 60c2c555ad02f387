#pragma once
// The Bandcamp search by tags: discovery pages into a saved search as pending items, then every
// pending release completed from its page and sent; resumable from what the cache holds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.hpp"
#include "platform/result.hpp"
#include "records/bandcamp_records.hpp"
#include "search_cache/db.hpp"
#include "searches/events.hpp"
#include "searches/registry.hpp"
#include "shell/app.hpp"
#include "sources/bandcamp_site.hpp"

namespace tovenal_desktop_lib::searches {

inline constexpr size_t kMaxBandcampTags = 5;
inline constexpr uint64_t kCheckpointItems = 25;
inline constexpr int64_t kCheckpointMillis = 3000;

// Where a run starts: from nothing for a new search, from the resume state for a resumed one.
struct BandcampResume {
  std::optional<std::string> cursor;
  bool discovery_done = false;
  uint64_t total_available = 0;
  // The slugs the saved search was discovered with; they go with its cursor.
  std::optional<std::vector<std::string>> tags;
  // Addresses of the items already final, which discovery must not take again.
  std::vector<std::string> final_uris;
};

// The body; sends its own "status", "item" and "done" events.
Result<void> run_bandcamp_search(const SearchEvents& events, net::HttpClient& client,
                                 const sources::BandcampSite& site, search_cache::SearchCacheDb& cache,
                                 const std::string& saved_id, const records::BandcampSearchFilters& filters,
                                 const CancelFlag& cancel, BandcampResume resume);

// The job of `start_bandcamp_search`, in the job frame; marks the saved search failed when the
// body fails, and gives back the claim on the saved search (`claim_saved_search`) at the end.
void bandcamp_search_job(shell::AppHandle app, std::string search_id, std::string saved_id,
                         records::BandcampSearchFilters filters, CancelFlag cancel, BandcampResume resume);

Result<void> cancel_bandcamp_search(const std::string& search_id, SearchRegistry& registry);

}  // namespace tovenal_desktop_lib::searches
