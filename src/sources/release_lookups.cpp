#include "sources/release_lookups.hpp"

#include <chrono>
#include <limits>

#include "config/app_config.hpp"
#include "platform/clock.hpp"
#include "records/discogs_release.hpp"
#include "records/json.hpp"

namespace tovenal_desktop_lib::sources {
namespace {

constexpr std::chrono::milliseconds kRaterPause{200};

// One GET with the lookups' two headers.
net::HttpOutcome lookup_get(net::HttpClient& client, std::string url, const std::string& token, size_t max_body) {
  net::HttpRequest request;
  request.url = std::move(url);
  request.max_body_bytes = max_body;
  request.authorization = platform::Secret("Discogs token=" + token);
  request.headers.emplace_back("User-Agent", lookup_user_agent());
  return net::http_send(client, request);
}

}  // namespace

std::string lookup_user_agent() { return std::string("Tovenal/1.0 +") + config::kProductWebsite; }

Result<net::HttpClient> make_lookup_client(const std::string& ca_file, const std::atomic<bool>* cancel) {
  net::HttpClientOptions options;
  options.cancel = cancel;
  options.user_agent.clear();
  options.max_body_bytes = kDiscogsReleaseBodyCap;
  options.ca_file = ca_file;
  return net::make_http_client(std::move(options));
}

std::vector<RaterRating> lookup_rater_ratings(net::HttpClient& client, const std::string& base,
                                              const std::string& token, int64_t release_id,
                                              const std::vector<std::string>& usernames) {
  std::vector<RaterRating> found;
  const std::string prefix = base + "/releases/" + net::path_segment(std::to_string(release_id)) + "/rating/";
  for (const auto& name : usernames) {
    net::HttpOutcome outcome = lookup_get(client, prefix + net::path_segment(name), token, kRatingBodyCap);
    if (outcome.ok() && outcome.response.status == 200)
      if (auto rating = read_rating_reply(outcome.response.body)) found.push_back({name, *rating});
    if (!platform::sleep_for(kRaterPause, client.options.cancel)) break;
  }
  return found;
}

Result<std::vector<std::string>> lookup_release_styles(net::HttpClient& client, const std::string& base,
                                                       const std::string& token, const std::string& release_id) {
  net::HttpOutcome outcome =
      lookup_get(client, base + "/releases/" + net::path_segment(release_id), token, kDiscogsReleaseBodyCap);
  if (!outcome.ok())
    return fail(outcome.failure == net::HttpFailure::Timeout ? ErrorKind::Timeout : ErrorKind::Unreachable,
                net::without_secrets(outcome.error, {token}));
  if (const long status = outcome.response.status; status != 200)
    return fail(ErrorKind::Internal, status, "HTTP " + net::http_status_text(status));
  auto styles = read_release_styles_reply(outcome.response.body);
  if (!styles) return fail(net::without_secrets(styles.error(), {token}));
  return styles;
}

std::optional<uint32_t> read_rating_reply(std::string_view body) {
  auto reply = records::parse_json(body);
  const json* rating = reply ? records::json_member(*reply, "rating") : nullptr;
  if (!rating || !rating->is_number_integer()) return std::nullopt;
  // Unsigned and signed integers both arrive here; only 1..u32 max counts.
  bool positive = rating->is_number_unsigned() ? rating->get<uint64_t>() > 0 : rating->get<int64_t>() > 0;
  if (!positive || rating->get<uint64_t>() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(rating->get<uint64_t>());
}

Result<std::vector<std::string>> read_release_styles_reply(std::string_view body) {
  TOVENAL_TRY(release, records::parse_json(body));
  return records::json_string_list(records::json_member(release, "styles"));
}

std::string rater_ratings_json(const std::vector<RaterRating>& ratings) {
  ordered_json out = ordered_json::array();
  for (const auto& r : ratings) out.push_back(ordered_json{{"username", r.username}, {"rating", r.rating}});
  return records::serialize_json(out);
}

}  // namespace tovenal_desktop_lib::sources
