#pragma once
// Where Bandcamp lives: the site whose discovery API is asked and whose album and track pages
// alone may be fetched, and the HTTP client that imitates a browser there.
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.hpp"

namespace tovenal_desktop_lib::sources {

inline constexpr const char* kBandcampUrl = "https://bandcamp.com";
inline constexpr const char* kBandcampImageHost = "f4.bcbits.com";
inline constexpr const char* kDiscoverPath = "/api/discover/1/discover_web";

struct BandcampSite {
  std::string scheme = "https";
  std::string domain = "bandcamp.com";  // lower-case; its subdomains belong to the site too
  std::string port;                     // empty: the scheme's own
  std::string image_host = kBandcampImageHost;

  std::string origin() const;  // scheme://domain[:port]
};

// The site at this base address (tests, self-hosting; its images are served there too); Bandcamp
// itself when the address is empty or unusable.
BandcampSite bandcamp_site(std::string_view base);
// Parses an absolute base address such as "http://127.0.0.1:8080".
std::optional<BandcampSite> bandcamp_site_from_url(std::string_view base);

// The canonical page address of an album or track of the site: the site's scheme, the host
// lower-cased, the path without trailing "/"; port, user, query and fragment dropped. None
// for another host, or a path without "/album/" or "/track/".
std::optional<std::string> canonical_release_uri(std::string_view address, const BandcampSite& site);

// Whether the address is on the site: its scheme, its domain or a subdomain, and its port.
bool on_bandcamp_site(std::string_view address, const BandcampSite& site);

// The browser-like client of a Bandcamp search, limited to the site's scheme.
net::HttpClientOptions bandcamp_client_options(const BandcampSite& site);

}  // namespace tovenal_desktop_lib::sources
