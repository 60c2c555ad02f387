#pragma once
// The Bandcamp search by tags: discovery pages into a saved search as pending items, then every
// pending release completed from its page and sent; resumable from what the cache holds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/outside_settings.hpp"
#include "net/http_client.hpp"
#include "platform/result.hpp"
#include "records/bandcamp_records.hpp"
#include "search_cache/db.hpp"
#include "searches/events.hpp"
#include "searches/registry.hpp"
#include "searches/resumable_start.hpp"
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
};

// The body; sends its "status" and "item" events and returns its end, cancelled or complete,
// with its own counters once the saved search holds it.
Result<SearchEnd> run_bandcamp_search(const SearchEvents& events, net::HttpClient& client,
                                      const sources::BandcampSite& site, search_cache::SearchCacheDb& cache,
                                      const std::string& saved_id, const records::BandcampSearchFilters& filters,
                                      const CancelFlag& cancel, BandcampResume resume);

// The job: the body in the resumable frame (the saved search marked failed when the body
// fails, the claim given back before the final event).
void bandcamp_search_job(shell::AppHandle app, config::OutsideSettings outside, ResumableRun run,
                         records::BandcampSearchFilters filters, BandcampResume resume);

// The start: a new saved search labelled with the tags as typed, or one taken up again from its
// resume state (its items are not read).
Result<std::string> start_bandcamp_search(const shell::AppHandle& app, const config::OutsideSettings& outside,
                                          const std::string& user_id, records::BandcampSearchFilters filters,
                                          const std::optional<std::string>& resume_search_id,
                                          SearchRegistry& registry, search_cache::SearchCacheDb& cache);

Result<void> cancel_bandcamp_search(const std::string& search_id, SearchRegistry& registry);

}  // namespace tovenal_desktop_lib::searches
