/*
 * Runs one HTTP request at a time over a libcurl easy handle and turns the result into an
 * HttpOutcome, next to helpers that build addresses, encode forms and word errors. http_send
 * resets the handle, prepare_easy validates the request and points the handle at an EasyTransfer,
 * perform drives it to its end, and finish_easy fills the outcome and takes those pointers back
 * out. While the transfer runs, the callbacks share that EasyTransfer: they store headers and body
 * and note why they stopped. The multi runner uses prepare_easy and finish_easy in the same order.
 */
#include "net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>

#include "net/easy_setup.hpp"
#include "records/text.hpp"

namespace tovenal_desktop_lib::net {

// The easy handle is driven through a multi handle of its own: a wait for the reply then
// wakes every kCancelCheckMs to look at the cancel flag, where a plain perform looks about
// once a second. The multi handle keeps the connection cache between requests.
struct HttpClientHandle {
  CURL* curl = nullptr;
  CURLM* multi = nullptr;
  ~HttpClientHandle() {
    // perform has taken the easy handle out of the multi handle by the time it returns, so neither
    // cleanup meets an attached transfer. The null checks cover a client whose building stopped
    // half-way.
    if (curl) curl_easy_cleanup(curl);
    if (multi) curl_multi_cleanup(multi);
  }
};

// Defaulted here and not in the header, because unique_ptr needs the complete HttpClientHandle to
// delete it.
HttpClient::HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

// Compares exactly, so the caller passes the name in lower case, as on_header stores it. The view
// points into this response and lasts only as long as the stored header. Of repeated headers the
// first received wins.
std::optional<std::string_view> HttpResponse::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return std::string_view(value);
  return std::nullopt;
}

std::optional<uint64_t> retry_after_seconds(std::optional<std::string_view> header) {
  if (!header) return std::nullopt;
  std::string_view digits = *header;
  // from_chars takes no plus sign, so one is dropped by hand: "+120" gives 120, while "+" alone
  // and "++5" fail the digit check below.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // from_chars alone would stop quietly at the first other character; this check turns down "120
  // s" and "-5" as a whole.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint64_t value = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Only overflow can still fail here: 18446744073709551616 is one above the largest uint64_t and
  // gives none.
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

namespace detail {

CURLcode global_init() {
  // The static runs curl_global_init once, even when several threads arrive together. Later calls
  // get the remembered code, so a failed start is not tried again.
  static CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

bool fit_for_header(std::string_view s) {
  // Read as unsigned char so that bytes from 0x80 up, as in UTF-8 text, pass instead of counting
  // as negative. Tab is the one control allowed, and empty text passes.
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

HeaderList::~HeaderList() {
  for (curl_slist* l = list; l; l = l->next) platform::wipe_bytes(l->data, std::strlen(l->data));
  curl_slist_free_all(list);
}

bool HeaderList::add(const std::string& line) {
  // libcurl copies the line into the list. On failure it returns null and leaves the old list
  // intact, so `list` is replaced only on success and the destructor can still wipe and free what
  // was there.
  curl_slist* next = curl_slist_append(list, line.c_str());
  if (!next) return false;
  list = next;
  return true;
}

}  // namespace detail

namespace {

using detail::EasyTransfer;
using detail::fit_for_header;

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The line end goes too, since libcurl hands over header lines with their CR LF.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// libcurl's write callback: answering anything but the byte count ends the transfer with a write
// error. The flag set before each refusal lets finish_easy tell the cause.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<EasyTransfer*>(user);
  size_t n = size * count;
  // A body of exactly max_body passes: with a cap of 10 and 6 received, 4 more are taken and 5 are
  // refused. The piece that would cross the cap is not stored at all.
  if (t->received + n > t->max_body) {
    t->too_large = true;
    return 0;
  }
  t->received += n;
  if (!t->sink) {
    t->out.response.body.append(data, n);
  } else if (!t->sink(std::string_view(data, n))) {
    t->sink_refused = true;
    return 0;
  }
  return n;
}

// A non-zero answer makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which failure_kind maps to
// Cancelled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<const EasyTransfer*>(user);
  return t->cancel && t->cancel->load() ? 1 : 0;
}

// Called for each header line: "Content-Type: text/html" is stored as "content-type" and
// "text/html". Repeated names are kept as separate entries. Answering less than n would fail the
// transfer, so lines that are skipped still count as taken.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<EasyTransfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  // A new status line starts the headers of the next response (redirects, 100 Continue).
  if (line.rfind("HTTP/", 0) == 0) {
    t->out.response.headers.clear();
    return n;
  }
  size_t colon = line.find(':');
  // The blank line that closes the header block has no colon and ends here.
  if (colon == std::string_view::npos || colon == 0) return n;
  t->out.response.headers.emplace_back(records::ascii_lower(line.substr(0, colon)),
                                       std::string(trim_blanks(line.substr(colon + 1))));
  return n;
}

// "8 MiB", "64 KiB" or a count of bytes.
std::string size_text(size_t bytes) {
  // A unit is used only when it divides evenly, so the cap is never rounded: 65536 gives "64 KiB",
  // 1572864 gives "1536 KiB" and 1000 gives "1000 bytes".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// Null stands for a code without a phrase; http_reason_phrase puts its placeholder there.
const char* reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

// Sorts libcurl's codes by how far the request got. A write error caused by on_body lands in
// Other, and finish_easy then corrects it when the cap was the reason.
HttpFailure failure_kind(CURLcode code, long status_received) {
  switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpFailure::Cancelled;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::Timeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
      return HttpFailure::Connect;
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return HttpFailure::Send;
    case CURLE_RECV_ERROR:
      // Closed before any status: the request never got an answer.
      return status_received == 0 ? HttpFailure::Send : HttpFailure::Other;
    default:
      return HttpFailure::Other;
  }
}

}  // namespace

std::string http_reason_phrase(long status) {
  const char* reason = reason_phrase(status);
  return reason ? reason : "<unknown status code>";
}

std::string http_status_text(long status) { return std::to_string(status) + ' ' + http_reason_phrase(status); }

std::string without_secrets(std::string text, std::initializer_list<std::string_view> secrets) {
  for (std::string_view secret : secrets) {
    // An empty secret would match at each position and the search would never end.
    if (secret.empty()) continue;
    // The search resumes after the three stars just written, so a secret that itself consists of
    // stars cannot match its own replacement for ever.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  return text;
}

std::string http_status_error_text(long status, std::string_view url) {
  // Any status below 500 gets the client wording, so this is meant for statuses the caller already
  // treats as failed.
  std::string s = status >= 500 ? "HTTP status server error (" : "HTTP status client error (";
  s += http_status_text(status);
  s += ") for url (";
  s += url;
  s += ')';
  return s;
}

// Encodes byte by byte: the value "a b&c" becomes "a+b%26c", and a two-byte UTF-8 letter becomes
// two escapes. Unlike path_segment it writes a space as "+" and escapes "~".
std::string form_encode(const std::vector<Header>& pairs) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  auto encode = [&](std::string_view s) {
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up and indexes `hex`
    // correctly.
    for (unsigned char c : s) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
          c == '.' || c == '_') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
  };
  for (const auto& [name, value] : pairs) {
    // After the first pair `out` holds at least its "=", so this separates pairs correctly even
    // when a name and value are empty.
    if (!out.empty()) out += '&';
    encode(name);
    out += '=';
    encode(value);
  }
  return out;
}

std::string with_query(std::string_view address, const std::vector<Header>& pairs) {
  if (pairs.empty()) return std::string(address);
  std::string_view fragment;
  if (size_t hash = address.find('#'); hash != std::string_view::npos) {
    fragment = address.substr(hash);
    address = address.substr(0, hash);
  }
  std::string out(address);
  // Three cases: no "?" yet adds one; a query with content gets "&" unless it already ends in one;
  // a bare "?" at the end takes the pairs directly.
  size_t q = out.find('?');
  if (q == std::string::npos) out += '?';
  else if (q + 1 < out.size() && out.back() != '&') out += '&';
  out += form_encode(pairs);
  out += fragment;
  return out;
}

std::string path_segment(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  // Dots are escaped only when they are the whole segment: ".." becomes "%2E%2E", while "a.b"
  // stays as it is.
  const bool dots_only = text == "." || text == "..";
  std::string out;
  for (unsigned char c : text) {
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '~' || (c == '.' && !dots_only);
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Checks the options before any handle is made, and prepare_easy relies on that: it adds the
// default headers without looking at them again. On an early return the unique_ptr frees whatever
// handle was already created.
Result<HttpClient> make_http_client(HttpClientOptions options) {
  if (CURLcode c = detail::global_init(); c != CURLE_OK)
    return fail(std::string("error building the HTTP client: ") + curl_easy_strerror(c));
  // A colon inside a name would move the border between name and value in the line that is sent.
  for (const auto& [name, value] : options.default_headers)
    if (name.empty() || !fit_for_header(name) || !fit_for_header(value) || name.find(':') != std::string::npos)
      return fail("error building the HTTP client: invalid default header " + name);
  if (!fit_for_header(options.user_agent)) return fail("error building the HTTP client: invalid user agent");
  HttpClient client;
  client.handle = std::make_unique<HttpClientHandle>();
  client.handle->curl = curl_easy_init();
  if (!client.handle->curl) return fail("error building the HTTP client: curl_easy_init failed");
  client.handle->multi = curl_multi_init();
  if (!client.handle->multi) return fail("error building the HTTP client: curl_multi_init failed");
  client.options = std::move(options);
  return client;
}

namespace detail {

// Each refusal comes before the first curl_easy_setopt, so a refused request never leaves the
// handle pointing into `t`. After true, `t` must stay at its address until finish_easy has run.
bool prepare_easy(CURL* curl, const HttpClientOptions& options, const HttpRequest& request, EasyTransfer& t) {
  auto refuse = [&](std::string why) {
    t.out.failure = HttpFailure::Other;
    t.out.error = "error building request for url (" + request.url + "): " + why;
    return false;
  };
  if (!fit_for_header(request.url) || request.url.find(' ') != std::string::npos)
    return refuse("invalid characters in the address");
  if (!fit_for_header(request.authorization.text())) return refuse("invalid header Authorization");
  // The name is quoted in the refusal only when it is itself fit, so that control characters do
  // not reach the error text.
  for (const auto& [name, value] : request.headers)
    if (name.empty() || !fit_for_header(name) || !fit_for_header(value) || name.find(':') != std::string::npos)
      return refuse("invalid header " + (fit_for_header(name) ? name : std::string("name")));

  t.url = request.url;
  t.sink = request.body_sink;
  // A request can only tighten the cap: with 64 MiB on the client, a request for 128 MiB still
  // gets 64 MiB.
  t.max_body = request.max_body_bytes ? std::min(request.max_body_bytes, options.max_body_bytes)
                                      : options.max_body_bytes;
  bool headers_ok = true;
  for (const auto& [name, value] : options.default_headers)
    headers_ok = headers_ok && t.headers.add(name + ": " + value);
  if (!request.authorization.empty()) {
    platform::Secret line("Authorization: " + request.authorization.text());
    headers_ok = headers_ok && t.headers.add(line.text());
  }
  // libcurl reads "Name;" as a header to send with no value, whereas "Name:" would mean leaving
  // that header out.
  for (const auto& [name, value] : request.headers)
    headers_ok = headers_ok && t.headers.add(value.empty() ? name + ";" : name + ": " + value);
  if (!headers_ok) return refuse("out of memory");

  curl_easy_setopt(curl, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, t.errbuf);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  const char* protocols = options.https_only ? "https" : "http,https";
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  // The same schemes hold for redirects, so an https-only client cannot be led to an http address
  // by a reply.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  if (!options.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  if (options.low_speed_bytes > 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed_time.count()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, t.headers.list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  // libcurl calls the progress function only with NOPROGRESS off, so it is switched on just for
  // clients that have a flag. The flag is read through a pointer and must outlive the transfer.
  if (options.cancel) {
    t.cancel = options.cancel;
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  }
  if (!options.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else {
    // This changes only the method word that is sent, not how libcurl handles the exchange.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // Copied: a transfer of the multi runner outlives the request it was made from.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    // The size has to be set first: libcurl copies at this call and would otherwise measure the
    // body up to its first zero byte.
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, request.body->data());
  }
  return true;
}

// Runs once the handle is out of its multi handle and before `t` is destroyed. A 404 or 500 counts
// as success here; only a libcurl error fills the failure fields.
void finish_easy(CURL* curl, CURLcode code, EasyTransfer& t) {
  // The handle must not keep pointers into the transfer once it is over.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
  if (code != CURLE_OK) {
    // Read before the failure is sorted, since a receive error counts as Send only when no status
    // had arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.out.status_received);
    t.out.failure = failure_kind(code, t.out.status_received);
    // Checked first, since libcurl reports just a write error. This text leaves out the address,
    // and the partial response is dropped.
    if (t.too_large) {
      t.out.failure = HttpFailure::TooLarge;
      t.out.error = "la respuesta supera el limite de " + size_text(t.max_body);
      t.out.response = HttpResponse{};
      return;
    }
    // The buffer belongs to `t`, so its text is still there after the handle was detached. libcurl
    // may leave it empty, and the general text for the code then stands in.
    std::string detail = t.errbuf[0] ? std::string(t.errbuf) : std::string(curl_easy_strerror(code));
    if (t.out.failure == HttpFailure::Cancelled) detail = "cancelled";
    if (t.sink_refused) detail = "the response body could not be stored";
    t.out.error = "error sending request for url (" + t.url + "): " + detail;
    t.out.response = HttpResponse{};
    return;
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.out.response.status);
  char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  // The pointer belongs to the handle, so the text is copied before the next reset or cleanup.
  t.out.response.url = effective ? effective : t.url;
}

}  // namespace detail

namespace {

// The one transfer to its end, as curl_easy_perform would run it.
CURLcode perform(HttpClientHandle& h) {
  if (curl_multi_add_handle(h.multi, h.curl) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  for (bool ended = false; !ended;) {
    int running = 0;
    if (curl_multi_perform(h.multi, &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    int left = 0;
    // Messages are drained after each step, because the end of a transfer and its result are
    // reported only there.
    while (CURLMsg* msg = curl_multi_info_read(h.multi, &left))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == h.curl) {
        result = msg->data.result;
        ended = true;
      }
    if (ended) break;
    if (running == 0) {
      result = CURLE_GOT_NOTHING;  // not expected: libcurl posts every end
      break;
    }
    // Returns early when the socket has something to do. Otherwise the next round's
    // curl_multi_perform lets on_progress look at the cancel flag.
    curl_multi_poll(h.multi, nullptr, 0, detail::kCancelCheckMs, nullptr);
  }
  // Also reached after the breaks above: the easy handle must be free again before http_send
  // resets or reuses it.
  curl_multi_remove_handle(h.multi, h.curl);
  return result;
}

}  // namespace

HttpOutcome http_send(HttpClient& client, const HttpRequest& request) {
  EasyTransfer t;
  // True for a client that was default-constructed or moved from.
  if (!client.handle || !client.handle->curl) {
    t.out.failure = HttpFailure::Other;
    t.out.error = "error building request for url (" + request.url + "): the HTTP client was not built";
    return t.out;
  }
  CURL* curl = client.handle->curl;
  // Reset keeps the connection cache, so a job's requests reuse their connections.
  curl_easy_reset(curl);
  if (!detail::prepare_easy(curl, client.options, request, t)) return t.out;
  CURLcode code = perform(*client.handle);
  detail::finish_easy(curl, code, t);
  // Moved explicitly, because a member of a local is not moved on return by itself.
  return std::move(t.out);
}

}  // namespace tovenal_desktop_lib::net
