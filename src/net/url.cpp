/*
 * Checks, resolves and classifies addresses. Parsing, resolving and the scheme lookup load text
 * into a libcurl URL handle through parsed, which rejects text without a scheme, then read a part
 * back as a string of their own. token_address_allowed compares the raw text instead and does not
 * go through libcurl. No state is kept between calls.
 */
#include "net/url.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>

#include "records/text.hpp"

namespace tovenal_desktop_lib::net {
namespace {

// Accepts schemes libcurl has no transfer support for; without it, parsing would fail on them.
constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME;

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

Result<UrlHandle> parsed(std::string_view text) {
  UrlHandle u(curl_url());
  if (!u) return fail("out of memory");
  // libcurl needs a terminated string, which a string_view does not promise.
  std::string s(text);
  if (CURLUcode c = curl_url_set(u.get(), CURLUPART_URL, s.c_str(), kFlags); c != CURLUE_OK)
    return fail(std::string("invalid address: ") + curl_url_strerror(c));
  return u;
}

Result<std::string> serialized(CURLU* u) {
  char* out = nullptr;
  if (CURLUcode c = curl_url_get(u, CURLUPART_URL, &out, 0); c != CURLUE_OK)
    return fail(std::string("invalid address: ") + curl_url_strerror(c));
  // The text is libcurl's allocation, so it is copied before curl_free releases it.
  std::string s(out);
  curl_free(out);
  return s;
}

}  // namespace

Result<std::string> parse_absolute_url(std::string_view text) {
  TOVENAL_TRY(u, parsed(text));
  return serialized(u.get());
}

Result<std::string> resolve_url(std::string_view base, std::string_view reference) {
  TOVENAL_TRY(u, parsed(base));
  if (reference.empty()) {
    // libcurl resolves an empty reference to the base's folder; the URL standard keeps the base.
    curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
    return serialized(u.get());
  }
  std::string ref(reference);
  // The handle already holds the base, so libcurl resolves a relative ref against it; an absolute
  // one replaces it.
  if (CURLUcode c = curl_url_set(u.get(), CURLUPART_URL, ref.c_str(), kFlags); c != CURLUE_OK)
    return fail(std::string("invalid address: ") + curl_url_strerror(c));
  return serialized(u.get());
}

std::string url_scheme(std::string_view absolute) {
  auto u = parsed(absolute);
  if (!u) return "";
  char* out = nullptr;
  if (curl_url_get(u->get(), CURLUPART_SCHEME, &out, 0) != CURLUE_OK) return "";
  std::string s(out);
  curl_free(out);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

namespace {

// Folds only s, so prefix must be passed in lower case.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && records::ascii_lower(s.substr(0, prefix.size())) == prefix;
}

// 127.x.y.z written as four decimal parts; a name that merely starts so is another host.
bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  while (true) {
    size_t dot = host.find('.');
    std::string_view part = host.substr(0, dot);
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    if (std::stoi(std::string(part)) > 255 || (parts == 0 && part != "127")) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

}  // namespace

bool token_address_allowed(std::string_view base) {
  if (starts_with_ci(base, "https://")) return base.size() > 8;
  if (!starts_with_ci(base, "http://")) return false;
  std::string_view rest = base.substr(7);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // Credentials in the authority could hide the real host ("127.0.0.1@evil"): refused.
  if (rest.find('@') != std::string_view::npos || rest.find('\\') != std::string_view::npos) return false;
  std::string host;
  if (!rest.empty() && rest.front() == '[') {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) return false;
    // "[::1]:8080" gives the host "::1" and leaves ":8080"; anything but a colon after the bracket
    // is refused.
    host = records::ascii_lower(rest.substr(1, close - 1));
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
  } else {
    host = records::ascii_lower(rest.substr(0, rest.find(':')));
  }
  return host == "localhost" || host == "::1" || is_loopback_ipv4(host);
}

}  // namespace tovenal_desktop_lib::net
