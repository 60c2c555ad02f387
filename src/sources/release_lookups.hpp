#pragma once
// The two release lookups of the interface: the ratings that named users gave one release, and
// the styles of one release. Unlike the search jobs they send one plain GET per question: no
// retries, no rate-limit handling.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.hpp"
#include "sources/discogs_client.hpp"

namespace tovenal_desktop_lib::sources {

// A user's rating reply is a few dozen bytes.
inline constexpr size_t kRatingBodyCap = 64u << 10;

struct RaterRating {
  std::string username;  // as the interface passed it
  uint32_t rating = 0;   // 1 or more; 0 when the user could not be asked
  // Why the user could not be asked (no answer, a failed status, a reply that does not read), so
  // that the interface does not take that user for one who has not rated.
  std::string error;
};

// "Tovenal/1.0 +" and the product's web site.
std::string lookup_user_agent();
// The lookups' client: no user agent of its own (each request sends the one above), the job
// clients' time limit and a body cap fit for one release (each request its own cap); `ca_file`
// and `cancel` as in net::HttpClientOptions.
Result<net::HttpClient> make_lookup_client(const std::string& ca_file, const std::atomic<bool>* cancel = nullptr);

// For each user in order, that user's rating of the release when the API has a positive whole
// one, or the failure's text when the user could not be asked; a user whom the API answers with
// no such rating, or with 404, is left out. Pauses 200 ms after every user; the
// client's cancel flag ends the walk.
std::vector<RaterRating> lookup_rater_ratings(net::HttpClient& client, const std::string& base,
                                              const std::string& token, int64_t release_id,
                                              const std::vector<std::string>& usernames);

// The release's string styles, in order; fails with the client's text, "HTTP " and the status
// with its reason phrase, or the JSON reader's text.
Result<std::vector<std::string>> lookup_release_styles(net::HttpClient& client, const std::string& base,
                                                       const std::string& token, const std::string& release_id);

// The rating in one user's rating reply: a whole number from 1 up to the u32 maximum, else none;
// the JSON reader's text for a body that is not JSON.
Result<std::optional<uint32_t>> read_rating_reply(std::string_view body);
// The string styles of a release reply, in order, or the JSON reader's text.
Result<std::vector<std::string>> read_release_styles_reply(std::string_view body);

// The reply of the ratings lookup: [{"username":..,"rating":..},..] in that key order, a user who
// could not be asked as {"username":..,"error":..}.
std::string rater_ratings_json(const std::vector<RaterRating>& ratings);

}  // namespace tovenal_desktop_lib::sources
