/*
 * Asks the API for named users' ratings of a release, or for one release's styles, and turns the
 * replies into plain values. Both paths send through lookup_get, let lookup_body reduce the
 * outcome to a body or an error, and pass the body to a JSON reader. The ratings walk records a
 * user's failure as an entry and goes on to the next, while the styles lookup returns its failure
 * to the caller.
 */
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

// The body of a lookup's 200 reply, or why there is none: the client's text, or "HTTP " and the
// status with its reason phrase.
Result<std::string> lookup_body(net::HttpOutcome outcome, const std::string& token) {
  // The outcome is tested before the status, as a failed request may have no reply to look at. A
  // timeout keeps its own kind and other transport failures become Unreachable; the token is taken
  // out because this text travels on to the caller.
  if (!outcome.ok())
    return fail(outcome.failure == net::HttpFailure::Timeout ? ErrorKind::Timeout : ErrorKind::Unreachable,
                net::without_secrets(outcome.error, {token}));
  // Any status but 200 fails, even another success such as 204.
  if (const long status = outcome.response.status; status != 200)
    return fail(ErrorKind::Internal, status, "HTTP " + net::http_status_text(status));
  return std::move(outcome.response.body);
}

Result<std::optional<uint32_t>> one_rating(net::HttpOutcome outcome, const std::string& token) {
  TOVENAL_TRY(body, lookup_body(std::move(outcome), token));
  auto rating = read_rating_reply(body);
  if (!rating) return fail(net::without_secrets(rating.error(), {token}));
  return rating;
}

}  // namespace

std::string lookup_user_agent() { return std::string("Tovenal/1.0 +") + config::kProductWebsite; }

Result<net::HttpClient> make_lookup_client(const std::string& ca_file, const std::atomic<bool>* cancel) {
  net::HttpClientOptions options;
  options.cancel = cancel;
  // Cleared so that the header added by lookup_get is the user agent sent.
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
    // 404: the API holds no rating of that user for the release.
    if (!outcome.ok() || outcome.response.status != 404) {
      // An empty optional matches neither branch, so a user without a rating leaves no entry.
      if (auto rating = one_rating(std::move(outcome), token); !rating)
        found.push_back({name, 0, rating.error()});
      else if (*rating)
        found.push_back({name, **rating, {}});
    }
    // When the wait reports false the walk ends early, and the entries gathered so far are still
    // returned.
    if (!platform::sleep_for(kRaterPause, client.options.cancel)) break;
  }
  return found;
}

Result<std::vector<std::string>> lookup_release_styles(net::HttpClient& client, const std::string& base,
                                                       const std::string& token, const std::string& release_id) {
  TOVENAL_TRY(body, lookup_body(lookup_get(client, base + "/releases/" + net::path_segment(release_id), token,
                                            kDiscogsReleaseBodyCap),
                                 token));
  auto styles = read_release_styles_reply(body);
  if (!styles) return fail(net::without_secrets(styles.error(), {token}));
  return styles;
}

Result<std::optional<uint32_t>> read_rating_reply(std::string_view body) {
  TOVENAL_TRY(reply, records::parse_json(body));
  const json* rating = records::json_member(reply, "rating");
  // A float is not an integer to the JSON library, so 4.0 reads as no rating, just like a string
  // or a missing member.
  if (!rating || !rating->is_number_integer()) return std::optional<uint32_t>{};
  // Unsigned and signed integers both arrive here; only 1..u32 max counts.
  bool positive = rating->is_number_unsigned() ? rating->get<uint64_t>() > 0 : rating->get<int64_t>() > 0;
  // The sign is tested first because a negative number read as uint64_t would wrap to a huge one.
  // Thus -1 and 0 stop at the first test, 4294967295 passes both, and 4294967296 is refused before
  // the cast could turn it into 0.
  if (!positive || rating->get<uint64_t>() > std::numeric_limits<uint32_t>::max()) return std::optional<uint32_t>{};
  return std::optional<uint32_t>(static_cast<uint32_t>(rating->get<uint64_t>()));
}

Result<std::vector<std::string>> read_release_styles_reply(std::string_view body) {
  TOVENAL_TRY(release, records::parse_json(body));
  return records::json_string_list(records::json_member(release, "styles"));
}

std::string rater_ratings_json(const std::vector<RaterRating>& ratings) {
  ordered_json out = ordered_json::array();
  // A non-empty error decides the shape: that entry is written without its rating, so its 0 is not
  // taken for a real one.
  for (const auto& r : ratings)
    out.push_back(r.error.empty() ? ordered_json{{"username", r.username}, {"rating", r.rating}}
                                  : ordered_json{{"username", r.username}, {"error", r.error}});
  return records::serialize_json(out);
}

}  // namespace tovenal_desktop_lib::sources
