#pragma once
// The hybrid search: the local catalogue as a prefilter (read like the catalogue search, without
// the live filters and the tag lists), then every candidate completed with its live Discogs release and streamed
// when it passes the filters.
#include <cstdint>
#include <optional>
#include <string>

#include "config/outside_settings.hpp"
#include "net/http_client.hpp"
#include "platform/result.hpp"
#include "platform/secret.hpp"
#include "records/search_filters.hpp"
#include "searches/events.hpp"
#include "searches/registry.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib::searches {

// Candidates are taken from the catalogue this many at a time; the batch number is shown.
inline constexpr int64_t kHybridBatchSize = 250;

// The first usable image of a catalogue row's "images_json" (uri150, else uri, per element);
// none when the text is absent or not one JSON array.
std::optional<std::string> candidate_image(const std::optional<std::string>& images_json);

// The body of the search, completing candidates from the API at `api_base`; sends its "status"
// and "item" events and returns its end. A failure is the message for the error end.
Result<SearchEnd> run_hybrid_search(SearchProgress& progress, net::HttpClient& client, const std::string& api_base,
                                    const std::string& token, const records::SearchFilters& filters,
                                    const platform::Secret& dsn, const CancelFlag& cancel);

// The job of `start_hybrid_search`, run in the job frame with a client of its own.
void hybrid_search_job(shell::AppHandle app, config::OutsideSettings outside, std::string search_id,
                       platform::Secret dsn, platform::Secret token, records::SearchFilters filters,
                       CancelFlag cancel);

}  // namespace tovenal_desktop_lib::searches
