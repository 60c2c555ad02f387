#include "sources/release_lookups.hpp"

#include <chrono>
#include <limits>

#include "config/app_config.hpp"
#include "platform/clock.hpp"
#include "platform/credentials.hpp"
#include "records/discogs_release.hpp"
#include "records/json.hpp"

namespace tovenal_desktop_lib::sources {
namespace {

constexpr std::chrono::milliseconds kRaterPause{200};
// A release's full JSON stays far below this; a larger body is no release.
constexpr size_t kLookupBodyCap = 8u << 20;

// One GET with the lookups' two headers; the header's copy of the token does not outlive it.
net::HttpOutcome lookup_get(net::HttpClient& client, std::string url, const std::string& token) {
  net::HttpRequest request;
  request.url = std::move(url);
  request.headers.emplace_back("Authorization", "Discogs token=" + token);
  request.headers.emplace_back("User-Agent", lookup_user_agent());
  net::HttpOutcome outcome = net::http_send(client, request);
  platform::wipe(request.headers.front().second);
  return outcome;
}

}  // namespace

std::string lookup_user_agent() { return std::string("Tovenal/1.0 +") + config::kProductWebsite; }

Result<net::HttpClient> make_lookup_client() {
  net::HttpClientOptions options;
  options.user_agent.clear();
  options.max_body_bytes = kLookupBodyCap;
  return net::make_http_client(std::move(options));
}

std::vector<RaterRating> lookup_rater_ratings(net::HttpClient& client, const std::string& base,
                                              const std::string& token, int64_t release_id,
                                              const std::vector<std::string>& usernames) {
  std::vector<RaterRating> found;
  const std::string prefix = base + "/releases/" + net::path_segment(std::to_string(release_id)) + "/rating/";
  for (const auto& name : usernames) {
    net::HttpOutcome outcome = lookup_get(client, prefix + net::path_segment(name), token);
    if (outcome.ok() && outcome.response.status == 200) {
      auto body = records::parse_json(outcome.response.body);
      const json* rating = body ? records::json_member(*body, "rating") : nullptr;
      if (rating && rating->is_number_integer()) {
        // Unsigned and signed integers both arrive here; only 1..u32 max counts.
        bool positive = rating->is_number_unsigned() ? rating->get<uint64_t>() > 0 : rating->get<int64_t>() > 0;
        if (positive && rating->get<uint64_t>() <= std::numeric_limits<uint32_t>::max())
          found.push_back({name, static_cast<uint32_t>(rating->get<uint64_t>())});
      }
    }
    platform::sleep_for(kRaterPause);
  }
  return found;
}

Result<std::vector<std::string>> lookup_release_styles(net::HttpClient& client, const std::string& base,
                                                       const std::string& token, const std::string& release_id) {
  net::HttpOutcome outcome = lookup_get(client, base + "/releases/" + net::path_segment(release_id), token);
  if (!outcome.ok())
    return fail(outcome.failure == net::HttpFailure::Timeout ? ErrorKind::Timeout : ErrorKind::Unreachable,
                outcome.error);
  if (outcome.response.status != 200) return fail("HTTP " + net::http_status_text(outcome.response.status));
  TOVENAL_TRY(release, records::parse_json(outcome.response.body));
  return records::json_string_list(records::json_member(release, "styles"));
}

std::string rater_ratings_json(const std::vector<RaterRating>& ratings) {
  ordered_json out = ordered_json::array();
  for (const auto& r : ratings) out.push_back(ordered_json{{"username", r.username}, {"rating", r.rating}});
  return records::to_json_text(out);
}

}  // namespace tovenal_desktop_lib::sources
