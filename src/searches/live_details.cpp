/*
 * Turns one candidate release id into a verdict by fetching it from the Discogs API, testing it
 * against the filters and building the result row. LiveDetails carries the client, token and
 * filters as references, so the caller must keep all three alive while it is in use. Failures
 * split in two: those that belong to one release come back as a LiveCandidate and let the search
 * go on, while those that concern the whole run come back as an error.
 */
#include "searches/live_details.hpp"

#include "platform/clock.hpp"
#include "sources/discogs_client.hpp"

namespace tovenal_desktop_lib::searches {

namespace {

bool unanswered(ErrorKind kind) {
  return kind == ErrorKind::Unreachable || kind == ErrorKind::Timeout || kind == ErrorKind::Unavailable;
}

}  // namespace

LiveDetails live_details(net::HttpClient& client, const std::string& token, const records::SearchFilters& filters,
                         const std::atomic<bool>* cancel, std::string api_base) {
  return LiveDetails{client, token, filters, cancel, std::move(api_base)};
}

Result<LiveCandidate> LiveDetails::complete(int64_t release_id, const std::optional<std::string>& image,
                                            const json& search_item, std::optional<double> lowest_price) {
  const std::string address = base + "/releases/" + std::to_string(release_id);
  // With pauses of 5, 15 and 45 seconds the loop makes up to four rounds of discogs_get: pause is
  // 0, 1 and 2 before the waits, and at 3 the run gives up, reporting pause + 1 = 4 attempts.
  for (size_t pause = 0;; ++pause) {
    auto release = sources::discogs_get(client, address, token, std::nullopt, sources::kDiscogsAttempts, cancel);
    if (release) {
      if (lowest_price) {
        // A key can only be written into a JSON object, so the shape is checked first.
        if (!release->is_object())
          return LiveCandidate{LiveCandidate::Outcome::FetchFailed,
                               "Discogs no devolvio los datos del disco " + std::to_string(release_id) + ".",
                               {}};
        (*release)["lowest_price"] = *lowest_price;
      }
      if (!records::release_matches_filters(*release, filters, image)) return LiveCandidate{};
      return LiveCandidate{LiveCandidate::Outcome::Matched, {}, records::release_json_to_row(search_item, *release)};
    }
    const ErrorKind kind = release.kind();
    // No later request can succeed with a refused token; a cancel cut the retries short.
    if (kind == ErrorKind::TokenRejected || kind == ErrorKind::Cancelled) return std::move(release).take_error();
    if (!unanswered(kind)) return LiveCandidate{LiveCandidate::Outcome::FetchFailed, release.error(), {}};
    // No answer is no verdict on the release: it is asked for again, and never passed over.
    if (pause >= kUnansweredPauses.size())
      return fail(kind, "Discogs no respondio por el disco " + std::to_string(release_id) + " tras " +
                            std::to_string(pause + 1) + " intentos: " + release.error() + after_giving_up);
    const auto wait = kUnansweredPauses[pause];
    if (on_retry)
      on_retry("Discogs no respondio por el disco " + std::to_string(release_id) + ": " + release.error() +
               " Se vuelve a pedir en " + std::to_string(wait.count()) + " s.");
    if (!platform::sleep_for(wait, cancel)) return fail(ErrorKind::Cancelled, release.error());
  }
}

}  // namespace tovenal_desktop_lib::searches
