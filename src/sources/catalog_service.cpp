/*
 * Reduces a configured address to a base without trailing slashes and appends each path to it
 * unchanged, so the path must bring its own leading slash.
 */
#include "sources/catalog_service.hpp"

#include <string>

#include "records/text.hpp"

namespace tovenal_desktop_lib::sources {

std::string catalog_service_base(std::string_view catalog_api_url) {
  // The loop stops on an empty string, so "/" gives an empty base.
  std::string base(records::trim_unicode_whitespace(catalog_api_url));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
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
