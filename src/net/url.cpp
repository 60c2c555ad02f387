#include "net/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace tovenal_desktop_lib::net {
namespace {

constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME;

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

Result<UrlHandle> parsed(std::string_view text) {
  UrlHandle u(curl_url());
  if (!u) return fail("out of memory");
  std::string s(text);
  if (CURLUcode c = curl_url_set(u.get(), CURLUPART_URL, s.c_str(), kFlags); c != CURLUE_OK)
    return fail(std::string("invalid address: ") + curl_url_strerror(c));
  return u;
}

Result<std::string> serialized(CURLU* u) {
  char* out = nullptr;
  if (CURLUcode c = curl_url_get(u, CURLUPART_URL, &out, 0); c != CURLUE_OK)
    return fail(std::string("invalid address: ") + curl_url_strerror(c));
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

}  // namespace tovenal_desktop_lib::net
