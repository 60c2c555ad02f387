#include "sources/catalog_releases_by_ids.hpp"

#include "platform/credentials.hpp"
#include "records/discogs_release.hpp"
#include "sources/catalog_service.hpp"

namespace tovenal_desktop_lib::sources {

namespace {
constexpr const char* kNoReply = "No se pudo consultar el catalogo para el vendedor: ";
}

Result<records::CatalogReleaseMap> fetch_catalog_releases_by_ids(net::HttpClient& client,
                                                                 const std::string& catalog_api_url,
                                                                 const std::string& session_token,
                                                                 const std::vector<int64_t>& release_ids) {
  if (release_ids.empty()) return records::CatalogReleaseMap{};
  const std::string base = catalog_service_base(catalog_api_url);
  if (!catalog_address_allowed(base)) return fail(std::string(kNoReply) + kMessageInsecureCatalogAddress);

  json body = json::object();
  body["release_ids"] = release_ids;
  net::HttpRequest request =
      catalog_service_request(base, "/catalog/releases/by-ids", records::to_json_text(body), session_token);
  // A token with control characters is refused by the client before anything is sent.
  net::HttpOutcome outcome = net::http_send(client, request);
  platform::wipe(request.headers.front().second);
  if (!outcome.ok()) {
    ErrorKind kind = outcome.failure == net::HttpFailure::Timeout ? ErrorKind::Timeout : ErrorKind::Unreachable;
    return fail(kind, kNoReply + outcome.error);
  }
  const long status = outcome.response.status;
  if (status < 200 || status > 299) {
    ErrorKind kind = status == 401 || status == 403 ? ErrorKind::TokenRejected : ErrorKind::Internal;
    return fail(kind, "El catalogo no pudo enriquecer el inventario (HTTP " + std::to_string(status) + ").");
  }
  TOVENAL_TRY(reply, records::parse_json(outcome.response.body));
  // A reply without its list is not "the service knows none of them": rows built from the
  // listings alone would pass every filter unchecked.
  const json* items = records::json_member(reply, "items");
  if (!items || !items->is_array())
    return fail("El catalogo devolvio datos de vendedor invalidos: la respuesta no trae la lista \"items\"");
  auto map = records::collect_catalog_release_map_from_json(std::move(reply["items"].get_ref<json::array_t&>()));
  if (!map) return fail("El catalogo devolvio datos de vendedor invalidos: " + map.error());
  return map;
}

}  // namespace tovenal_desktop_lib::sources
