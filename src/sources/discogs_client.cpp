/*
 * Sends a GET to the Discogs API and repeats it until a reply parses as JSON, a failure is final
 * or the attempts run out. Each pass of the loop sorts its outcome: timeouts, 429 and four server
 * errors pause and go round again, while the other failures return at once. The last error's kind,
 * status and text are kept between passes, so running out of attempts or a cancel can report them.
 * The helpers above the loop turn reply headers into pauses and compare addresses by origin.
 */
#include "sources/discogs_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "net/url.hpp"
#include "platform/clock.hpp"
#include "records/text.hpp"

namespace tovenal_desktop_lib::sources {

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Equality covers these three parts only, so two addresses that differ in path or query have the
// same origin.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

// Gives nothing when the address does not parse or lacks one of the parts. CURLU_DEFAULT_PORT
// fills in the scheme's usual port, so an https address without a port equals the same one with
// :443.
std::optional<Origin> origin_of(std::string_view address) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK) return std::nullopt;
  Origin o;
  for (auto [part, out, flags] : {std::tuple{CURLUPART_SCHEME, &o.scheme, 0u},
                                  std::tuple{CURLUPART_HOST, &o.host, 0u},
                                  std::tuple{CURLUPART_PORT, &o.port, static_cast<unsigned>(CURLU_DEFAULT_PORT)}}) {
    char* text = nullptr;
    if (curl_url_get(u.get(), part, &text, flags) != CURLUE_OK) return std::nullopt;
    *out = text;
    // curl allocated this text for the caller; it has been copied by now and must be released with
    // curl_free.
    curl_free(text);
  }
  // Host names ignore case, so they are lowered before the comparison.
  o.host = records::ascii_lower(o.host);
  return o;
}

bool visible_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Two addresses that both fail to parse do not match: each needs an origin first.
bool is_discogs_api_address(std::string_view address, std::string_view base) {
  auto a = origin_of(address);
  auto b = origin_of(base);
  return a && b && *a == *b;
}

milliseconds retry_after_wait(std::optional<std::string_view> header) {
  auto asked = net::retry_after_seconds(header);
  // A header asking for 3 seconds gives 15, one asking for 600 gives 120.
  return asked ? seconds(std::clamp<uint64_t>(*asked, 15, 120)) : seconds(60);
}

// A missing, malformed or overflowing count leaves no value and gets the short pause. "3", "+3"
// and "-1" give 5 s, "4" gives 1.05 s.
milliseconds pacing_pause(std::optional<std::string_view> remaining) {
  std::optional<int64_t> left;
  if (remaining && visible_ascii(*remaining)) {
    std::string_view digits = *remaining;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    if (all_digits(digits)) {
      // Parsed with its sign so that the most negative value still fits.
      std::string signed_text = (negative ? "-" : "") + std::string(digits);
      // from_chars takes a minus sign but no plus, which is why the sign was split off and only a
      // minus put back.
      int64_t v = 0;
      auto r = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), v);
      if (r.ec == std::errc() && r.ptr == signed_text.data() + signed_text.size()) left = v;
    }
  }
  if (left && *left < 4) return seconds(5);
  return milliseconds(1050);
}

Result<json> discogs_get(net::HttpClient& client, const std::string& address, const std::string& token,
                         const std::optional<QueryParams>& query, uint32_t max_attempts,
                         const std::atomic<bool>* cancel) {
  // Checked before the token is placed in a request.
  if (!net::token_address_allowed(address)) return fail(ErrorKind::TokenRejected, kMessageInsecureDiscogsAddress);
  std::string last_error = kMessageNoAnswer;
  ErrorKind last_kind = ErrorKind::Internal;
  long last_status = 0;
  // In seconds: successive timeouts or server errors wait 1, 2, 4, 8, 16 and then 20. The wait
  // also follows the last attempt, so six timeouts in a row spend 51 seconds pausing.
  int64_t backoff = 1;
  uint32_t attempts = 0;
  const std::string url = query ? net::with_query(address, *query) : address;
  net::HttpRequest request;
  request.url = url;
  request.max_body_bytes = kDiscogsReleaseBodyCap;
  request.authorization = platform::Secret("Discogs token=" + token);
  auto advance_backoff = [&] { backoff = std::min<int64_t>(backoff * 2, 20); };
  // A retry's pause ends early on cancel; the job then stops at its next check.
  auto wait = [&](milliseconds d) { return platform::sleep_for(d, cancel); };
  // Reads last_error at the time of the call, so a cancelled job still carries the latest
  // failure's text.
  auto cancelled = [&] { return fail(ErrorKind::Cancelled, last_error); };

  while (true) {
    // With max_attempts at 0 nothing is sent and the initial "no answer" message comes back.
    if (attempts >= max_attempts) return fail(last_kind, last_status, last_error);
    if (records::has_control_characters(token)) return fail(ErrorKind::TokenRejected, kMessageBadToken);
    ++attempts;
    net::HttpOutcome outcome = net::http_send(client, request);
    if (outcome.failure == net::HttpFailure::Cancelled) return cancelled();
    // Asking again would bring the same body.
    if (outcome.failure == net::HttpFailure::TooLarge)
      return fail(ErrorKind::Internal, outcome.response.status,
                  "Discogs envio una respuesta demasiado grande: " + outcome.error + ".");
    if (!outcome.ok()) {
      if (outcome.failure == net::HttpFailure::Timeout) {
        last_error = kMessageTimeout;
        last_kind = ErrorKind::Timeout;
        // A timeout has no status; this clears one left by an earlier attempt, such as a 503.
        last_status = 0;
        if (!wait(seconds(backoff))) return cancelled();
        advance_backoff();
        continue;
      }
      last_error = "No se pudo conectar con Discogs: " + net::without_secrets(outcome.error, {token});
      if (!wait(seconds(backoff))) return cancelled();
      // A failed connection is not retried here: it pauses once and returns, whatever attempts are
      // left.
      return fail(ErrorKind::Unreachable, last_error);
    }

    const net::HttpResponse& response = outcome.response;
    const long status = response.status;
    if (status == 401) return fail(ErrorKind::TokenRejected, status, kMessage401);
    if (status == 403) return fail(ErrorKind::TokenRejected, status, kMessage403);
    if (status == 429) {
      milliseconds pause = retry_after_wait(response.header("retry-after"));
      last_error = "Discogs devolvio rate limit (429); espera solicitada: " +
                   std::to_string(std::chrono::duration_cast<seconds>(pause).count()) + " segundos.";
      last_kind = ErrorKind::Unavailable;
      last_status = status;
      if (!wait(pause)) return cancelled();
      // The server set this pause, so the back-off stays as it was, but the attempt still counts.
      continue;
    }
    if (status == 500 || status == 502 || status == 503 || status == 504) {
      last_error = "Discogs respondio con " + std::to_string(status) + ". Se volvera a intentar automaticamente.";
      last_kind = ErrorKind::Unavailable;
      last_status = status;
      if (!wait(seconds(backoff))) return cancelled();
      advance_backoff();
      continue;
    }
    // The remaining client and server errors, a 404 for instance, are final on the first reply.
    if (status >= 400 && status <= 599)
      return fail(ErrorKind::Internal, status,
                  "Discogs devolvio un error inesperado: " +
                  net::without_secrets(net::http_status_error_text(status, response.url), {token}));

    auto parsed = records::parse_json(response.body);
    // A body that is not JSON is not asked for again.
    if (!parsed) return fail(ErrorKind::Internal, status, net::without_secrets(parsed.error(), {token}));
    (void)wait(pacing_pause(response.header("x-discogs-ratelimit-remaining")));
    // The result of the pause is ignored, so a cancel during it does not lose a reply already
    // parsed.
    return parsed;
  }
}

}  // namespace tovenal_desktop_lib::sources
