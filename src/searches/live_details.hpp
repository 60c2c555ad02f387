#pragma once
// The one way a search completes a candidate release with its live Discogs data: the release
// fetched with the user's token, tested against the filters, and turned into a result row.
// Shared by the searches whose candidates come from a catalogue (local or remote) and by the
// re-check of saved listings.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "net/http_client.hpp"
#include "platform/result.hpp"
#include "records/discogs_release.hpp"
#include "records/search_filters.hpp"

namespace tovenal_desktop_lib::searches {

// The pauses before a candidate that got no answer (Discogs unreachable, timing out, or failing
// through all its retries) is asked for again; after the last one the search ends with an error
// and the candidate stays unhandled.
inline constexpr std::array<std::chrono::seconds, 3> kUnansweredPauses{std::chrono::seconds(5),
                                                                      std::chrono::seconds(15),
                                                                      std::chrono::seconds(45)};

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
  // Told before each pause of an unanswered candidate, with the text for the user.
  std::function<void(const std::string&)> on_retry = {};
  // Ends the text of the failure when Discogs never answered: what the user can do next, which
  // differs between a search that resumes and one that runs once.
  std::string after_giving_up = " La busqueda se detiene aqui; puedes lanzarla de nuevo cuando Discogs responda.";

  // `image` stands in for a release without a usable cover in the filter test; `search_item`
  // holds the candidate's own texts that the row falls back to; `lowest_price`, when given,
  // replaces the release's own lowest price for the test and the row (a reply that is then
  // not an object is that candidate's FetchFailed). An answered failure (a 404 or another
  // refusal, a body that is not a release) is that candidate's FetchFailed. Fails, leaving the
  // candidate unhandled, when the token was refused, when Discogs gave no answer after every
  // pause of kUnansweredPauses, or (kind Cancelled) when the user's cancel cut a wait short.
  Result<LiveCandidate> complete(int64_t release_id, const std::optional<std::string>& image,
                                 const json& search_item, std::optional<double> lowest_price = std::nullopt);
};

LiveDetails live_details(net::HttpClient& client, const std::string& token, const records::SearchFilters& filters,
                         const std::atomic<bool>* cancel, std::string api_base);

}  // namespace tovenal_desktop_lib::searches
