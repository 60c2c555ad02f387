#include "searches/live_details.hpp"

#include "sources/discogs_client.hpp"

namespace tovenal_desktop_lib::searches {

LiveDetails live_details(net::HttpClient& client, const std::string& token, const records::SearchFilters& filters,
                         const std::atomic<bool>* cancel) {
  return LiveDetails{client, token, filters, cancel, sources::discogs_api_base()};
}

Result<LiveCandidate> LiveDetails::complete(int64_t release_id, const std::optional<std::string>& image,
                                            const json& search_item, std::optional<double> lowest_price) {
  auto release = sources::discogs_get(client, base + "/releases/" + std::to_string(release_id), token, std::nullopt,
                                      sources::kDiscogsAttempts, cancel);
  if (!release) {
    const ErrorKind kind = release.kind();
    // No later request can succeed with a refused token; a cancel cut the retries short.
    if (kind == ErrorKind::TokenRejected || kind == ErrorKind::Cancelled) return std::move(release).take_error();
    if (kind == ErrorKind::Unreachable || kind == ErrorKind::Timeout) {
      if (++transport_failures_in_a_row >= kMaxTransportFailuresInARow) return std::move(release).take_error();
    } else {
      transport_failures_in_a_row = 0;
    }
    return LiveCandidate{LiveCandidate::Outcome::FetchFailed, release.error(), {}};
  }
  transport_failures_in_a_row = 0;
  if (lowest_price) {
    if (!release->is_object())
      return LiveCandidate{LiveCandidate::Outcome::FetchFailed,
                           "Discogs no devolvio los datos del disco " + std::to_string(release_id) + ".",
                           {}};
    (*release)["lowest_price"] = *lowest_price;
  }
  if (!records::release_matches_filters(*release, filters, image)) return LiveCandidate{};
  return LiveCandidate{LiveCandidate::Outcome::Matched, {}, records::release_json_to_row(search_item, *release)};
}

}  // namespace tovenal_desktop_lib::searches
