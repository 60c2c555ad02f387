#include "sources/catalog_service.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "records/text.hpp"

namespace tovenal_desktop_lib::sources {

std::string catalog_service_base(std::string_view catalog_api_url) {
  std::string_view chosen = catalog_api_url;
  if (const char* env = std::getenv("TOVENAL_CATALOG_SERVICE_URL"); env && *env) chosen = env;
  std::string base(records::trim_unicode_whitespace(chosen));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

namespace {

std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string out = text;
  curl_free(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "[::1]" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

Result<void> check_catalog_service_target(std::string_view base, std::string_view session_token) {
  for (unsigned char c : session_token)
    if (c < 0x20 || c == 0x7f) return fail("el token de sesion contiene caracteres de control");
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  // Without a scheme the address would be guessed as plain http and the token sent in clear.
  if (!u || base.empty() || curl_url_set(u.get(), CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK)
    return fail("la direccion del catalogo no es valida (" + std::string(base) + ")");
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  auto host = url_part(u.get(), CURLUPART_HOST);
  if (!scheme || !host) return fail("la direccion del catalogo no es valida (" + std::string(base) + ")");
  if (*scheme == "https") return {};
  if (*scheme == "http" && is_loopback_host(*host)) return {};
  return fail("la direccion del catalogo debe usar https (" + std::string(base) + ")");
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
