#pragma once
// A small HTTP client over one libcurl easy handle: each job owns one, so its connections are
// reused across its requests and nothing is shared between jobs.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"
#include "platform/secret.hpp"

namespace tovenal_desktop_lib::net {

using Header = std::pair<std::string, std::string>;

struct HttpClientOptions {
  // Empty: the client sends none of its own (requests may carry their own header).
  std::string user_agent = "TovenalDesktop/0.1";
  // Requests and redirects use https only; http and file addresses are refused unsent.
  bool https_only = false;
  // From sending the request until the whole body has been read.
  std::chrono::milliseconds total_timeout{20'000};
  // Sent with every request before the request's own headers.
  std::vector<Header> default_headers;
  // Bodies beyond this size fail the request instead of filling memory.
  size_t max_body_bytes = 64u << 20;
  // A transfer slower than this many bytes per second for low_speed_time fails (0: no limit).
  long low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{0};
  // The job's cancel flag: once set, a request under way ends within a second as Cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // A CA certificate file trusted besides the system's (empty: none).
  std::string ca_file;
};

struct HttpResponse {
  long status = 0;
  // Names lower-cased, values without surrounding blanks, in the order received (the final
  // response only, when redirects were followed).
  std::vector<Header> headers;
  std::string body;
  std::string url;  // the address that finally answered

  // The first header of that name (lower-case), if any.
  std::optional<std::string_view> header(std::string_view lower_name) const;
};

// The whole seconds a Retry-After header asks for; none when it is missing or no plain count
// (an HTTP date, blanks, a value beyond 64 bits): each caller has its own default and caps.
std::optional<uint64_t> retry_after_seconds(std::optional<std::string_view> header);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent as the Authorization header, before `headers` (empty: none). A credential: the client
  // wipes its own copies of the line once the transfer ends.
  platform::Secret authorization;
  std::vector<Header> headers;
  std::optional<std::string> body;
  // A tighter cap on this reply's body than the client's; 0 keeps the client's.
  size_t max_body_bytes = 0;
  // False: a redirect comes back as the reply, for callers that vet where it points.
  bool follow_redirects = true;
  // When set, the body goes here piece by piece instead of into the response (the cap still
  // counts it); answering false ends the transfer as failed.
  std::function<bool(std::string_view)> body_sink;
};

// Why no complete response arrived: no reply in time, no connection, the request could not
// be sent or the connection closed before a status came, the cancel flag, a body over its cap,
// or anything else.
enum class HttpFailure { None, Timeout, Connect, Send, Cancelled, TooLarge, Other };

struct HttpOutcome {
  HttpFailure failure = HttpFailure::None;
  // The client's text when failure is not None; for TooLarge a Spanish sentence for the user
  // that names the cap and nothing of the request.
  std::string error;
  // Non-zero when a status line had arrived before the failure (the body broke off): the
  // service did answer, and whether to ask again is the caller's decision.
  long status_received = 0;
  HttpResponse response;
  bool ok() const { return failure == HttpFailure::None; }
};

struct HttpClientHandle;
struct HttpClient {
  std::unique_ptr<HttpClientHandle> handle;
  HttpClientOptions options;
  HttpClient();
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();
};

// Builds a client; only http and https addresses (https alone with https_only) are followed.
Result<HttpClient> make_http_client(HttpClientOptions options = {});

// Sends one request and reads the whole reply. Any status is a response; only a request that
// got no reply is a failure.
HttpOutcome http_send(HttpClient& client, const HttpRequest& request);

// The client's text for a failed status; it always holds the three-digit code, such as
// "HTTP status client error (404 Not Found) for url (https://...)".
std::string http_status_error_text(long status, std::string_view url);
// The status with its standard reason phrase, such as "404 Not Found".
std::string http_status_text(long status);
// The standard reason phrase alone, "<unknown status code>" for a code without one.
std::string http_reason_phrase(long status);

// The text with every occurrence of each non-empty secret replaced by "***": for texts that
// quote a reply or a request (a service may echo the request's headers back).
std::string without_secrets(std::string text, std::initializer_list<std::string_view> secrets);

// application/x-www-form-urlencoded form of the pairs, in order.
std::string form_encode(const std::vector<Header>& pairs);
// The address with the pairs appended to its query string.
std::string with_query(std::string_view address, const std::vector<Header>& pairs);
// The text as one percent-encoded path segment: "/", "?", "#" and the like are escaped, and
// "." and ".." too, so that the segment is never taken for a step up or a no-op.
std::string path_segment(std::string_view text);

}  // namespace tovenal_desktop_lib::net
