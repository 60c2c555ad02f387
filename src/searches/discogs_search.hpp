#pragma once
// The Discogs API search: database search pages, each result completed from its release (and
// its master's version count when the filters limit it), filtered and streamed as items.
#include <cstdint>
#include <string>
#include <string_view>

#include "config/outside_settings.hpp"
#include "platform/secret.hpp"
#include "searches/job_frame.hpp"
#include "sources/discogs_client.hpp"
#include "searches/registry.hpp"
#include "records/search_filters.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib::searches {

inline constexpr int64_t kSearchPerPage = 50;
inline constexpr int64_t kSearchMaxPages = 200;
inline constexpr int64_t kSearchMaxExamined = 9'999;

// The database search query made from the filters.
sources::QueryParams build_discogs_query_params(const records::SearchFilters& filters);
// Replaces the value of the first pair named `name`, or appends the pair.
void set_query_param(sources::QueryParams& params, std::string_view name, std::string value);

// The body of the search against the API at `api_base`; sends its "status" and "item" events
// and returns its end. A failure is the message for the error end.
Result<SearchEnd> run_discogs_search(SearchProgress& progress, net::HttpClient& client, const std::string& api_base,
                                     const std::string& token, const records::SearchFilters& filters,
                                     const CancelFlag& cancel);

// The job of `start_discogs_search`, run in the job frame with a client of its own.
void discogs_search_job(shell::AppHandle app, config::OutsideSettings outside, std::string search_id,
                        platform::Secret token, records::SearchFilters filters, CancelFlag cancel);

}  // namespace tovenal_desktop_lib::searches
