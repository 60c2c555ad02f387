#include "sources/catalog_service.hpp"

#include <cstdlib>

#include "records/text.hpp"

namespace tovenal_desktop_lib::sources {

std::string catalog_service_base(std::string_view catalog_api_url) {
  std::string_view chosen = catalog_api_url;
  if (const char* env = std::getenv("TOVENAL_CATALOG_SERVICE_URL"); env && *env) chosen = env;
  std::string base(records::trim_unicode_whitespace(chosen));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

net::HttpRequest catalog_service_request(std::string_view base, std::string_view path_and_query, std::string body,
                                         const std::string& session_token) {
  net::HttpRequest r;
  r.method = "POST";
  r.url = std::string(base) + std::string(path_and_query);
  r.headers.emplace_back("Authorization", "Bearer " + session_token);
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(body);
  return r;
}

}  // namespace tovenal_desktop_lib::sources
