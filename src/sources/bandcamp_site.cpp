/*
 * Parses addresses with libcurl's URL API and holds their parts against one BandcampSite value.
 * That value comes from a base address or from the struct's defaults and is then passed by
 * reference to the address checks and to the client options, so no state is shared between calls.
 * Hosts are lower-cased before they are stored or compared, which lets the domain check compare
 * plain bytes. An address libcurl cannot parse ends as no value or as false, except in
 * bandcamp_site, which falls back to the defaults.
 */
#include "sources/bandcamp_site.hpp"

#include <curl/curl.h>

#include <memory>

#include "records/text.hpp"

namespace tovenal_desktop_lib::sources {
namespace {

using UrlPtr = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// None both for a part the address lacks and for a failed lookup. The text is libcurl's
// allocation, so it is copied before curl_free.
std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string s = text;
  curl_free(text);
  return s;
}

UrlPtr parse_url(std::string_view address) {
  UrlPtr u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK)
    return UrlPtr(nullptr, curl_url_cleanup);
  return u;
}

// Expects a host already lower-cased. The character before the domain must be a dot:
// "label.bandcamp.com" passes, "notbandcamp.com" does not.
bool on_domain(const std::string& lower_host, const BandcampSite& site) {
  const std::string& d = site.domain;
  return lower_host == d ||
         (lower_host.size() > d.size() && lower_host.ends_with(d) && lower_host[lower_host.size() - d.size() - 1] == '.');
}

}  // namespace

std::string BandcampSite::origin() const { return scheme + "://" + domain + (port.empty() ? "" : ":" + port); }

std::optional<BandcampSite> bandcamp_site_from_url(std::string_view base) {
  auto u = parse_url(base);
  if (!u) return std::nullopt;
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  auto host = url_part(u.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty() || (*scheme != "https" && *scheme != "http")) return std::nullopt;
  BandcampSite site;
  site.scheme = *scheme;
  site.domain = records::ascii_lower(*host);
  site.port = url_part(u.get(), CURLUPART_PORT).value_or("");
  // The port goes along: host "localhost" with port 8080 gives "localhost:8080".
  site.image_host = site.domain + (site.port.empty() ? "" : ":" + site.port);
  return site;
}

BandcampSite bandcamp_site(std::string_view base) {
  if (!base.empty())
    if (auto site = bandcamp_site_from_url(base)) return *site;
  return BandcampSite{};
}

std::optional<std::string> canonical_release_uri(std::string_view address, const BandcampSite& site) {
  auto u = parse_url(address);
  if (!u) return std::nullopt;
  auto host = url_part(u.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  std::string h = records::ascii_lower(*host);
  if (!on_domain(h, site)) return std::nullopt;
  std::string path = url_part(u.get(), CURLUPART_PATH).value_or("");
  while (!path.empty() && path.back() == '/') path.pop_back();
  // The trailing slashes are gone by now, so a path of just "/album/" has become "/album" and is
  // refused.
  if (path.find("/album/") == std::string::npos && path.find("/track/") == std::string::npos) return std::nullopt;
  return site.scheme + "://" + h + (site.port.empty() ? "" : ":" + site.port) + path;
}

bool on_bandcamp_site(std::string_view address, const BandcampSite& site) {
  auto u = parse_url(address);
  if (!u) return false;
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  auto host = url_part(u.get(), CURLUPART_HOST);
  if (!scheme || !host || records::ascii_lower(*scheme) != site.scheme || !on_domain(records::ascii_lower(*host), site))
    return false;
  char* port = nullptr;
  // With this flag libcurl fills in the scheme's default when the address names no port, so an
  // https address without one and the same address with ":443" both read 443.
  if (curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK || !port) return false;
  std::string given = port;
  curl_free(port);
  std::string wanted = !site.port.empty() ? site.port : site.scheme == "https" ? "443" : "80";
  return given == wanted;
}

net::HttpClientOptions bandcamp_client_options(const BandcampSite& site) {
  net::HttpClientOptions o;
  o.user_agent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
      "Safari/537.36";
  o.default_headers = {{"accept-language", "en-US,en;q=0.8"}};
  o.total_timeout = std::chrono::seconds(30);
  // Pages and their redirects stay on the site's scheme: https, unless a test site says http.
  o.https_only = site.scheme == "https";
  o.max_body_bytes = 10u << 20;
  return o;
}

}  // namespace tovenal_desktop_lib::sources
