#include "sources/catalog_service.hpp"

#include <string>

#include "records/text.hpp"

namespace tovenal_desktop_lib::sources {

std::string catalog_service_base(std::string_view catalog_api_url) {
  std::string base(records::trim_unicode_whitespace(catalog_api_url));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

namespace {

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

bool catalog_address_allowed(std::string_view base) {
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
    host = records::ascii_lower(rest.substr(1, close - 1));
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
  } else {
    host = records::ascii_lower(rest.substr(0, rest.find(':')));
  }
  return host == "localhost" || host == "::1" || is_loopback_ipv4(host);
}

net::HttpRequest catalog_service_request(std::string_view base, std::string_view path_and_query, std::string body,
                                         const std::string& session_token) {
  net::HttpRequest r;
  r.method = "POST";
  r.url = std::string(base) + std::string(path_and_query);
  r.authorization = platform::Secret("Bearer " + session_token);
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(body);
  return r;
}

}  // namespace tovenal_desktop_lib::sources
