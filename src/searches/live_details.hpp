#pragma once
// The one way a search completes a candidate release with its live Discogs data: the release
// fetched with the user's token, tested against the filters, and turned into a result row.
// Shared by the searches whose candidates come from a catalogue (local or remote).
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "net/http_client.hpp"
#include "platform/result.hpp"
#include "records/discogs_release.hpp"
#include "records/search_filters.hpp"

namespace tovenal_desktop_lib::searches {

// Transport failures in a row (Discogs unreachable or timing out) after which the search stops
// instead of paying a back-off per candidate over the whole catalogue.
inline constexpr int kMaxTransportFailuresInARow = 3;

struct LiveCandidate {
  enum class Outcome { FetchFailed, Rejected, Matched };
  Outcome outcome = Outcome::Rejected;
  std::string failure;          // FetchFailed: the text of the failed request
  records::DiscogsRelease row;  // Matched: the result row
};

struct LiveDetails {
  net::HttpClient& client;
  const std::string& token;
  const records::SearchFilters& filters;
  const std::atomic<bool>* cancel = nullptr;
  std::string base;  // the Discogs API base address
  int transport_failures_in_a_row = 0;

  // `image` stands in for a release without a usable cover in the filter test; `search_item`
  // holds the candidate's own texts that the row falls back to; `lowest_price`, when given,
  // replaces the release's own lowest price for the test and the row (a reply that is then
  // not an object is that candidate's FetchFailed). Fails (ending the search) only
  // when the token was refused or Discogs stayed unreachable for several candidates in a row;
  // a failure of kind Cancelled means the user's cancel cut a retry short: the candidate is
  // not handled and the search stops as cancelled. Any other failed request is that
  // candidate's FetchFailed.
  Result<LiveCandidate> complete(int64_t release_id, const std::optional<std::string>& image,
                                 const json& search_item, std::optional<double> lowest_price = std::nullopt);
};

LiveDetails live_details(net::HttpClient& client, const std::string& token, const records::SearchFilters& filters,
                         const std::atomic<bool>* cancel);

}  // namespace tovenal_desktop_lib::searches
