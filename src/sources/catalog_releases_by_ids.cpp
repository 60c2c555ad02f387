/*
 * Asks the catalogue service for its records of a list of release ids and turns the JSON reply
 * into a map keyed by release id. The fetch checks the address, posts the ids, sorts failures into
 * transport, status and body errors, and hands a 2xx body to the reply reader, which also works on
 * its own. Client and body error texts have the session token taken out before they are returned.
 */
#include "sources/catalog_releases_by_ids.hpp"

#include <optional>

#include "net/url.hpp"
#include "records/discogs_release.hpp"
#include "sources/catalog_service.hpp"

namespace tovenal_desktop_lib::sources {

namespace {
constexpr const char* kNoReply = "No se pudo consultar el catalogo para el vendedor: ";
constexpr const char* kInvalid = "El catalogo devolvio datos de vendedor invalidos: ";
}  // namespace

Result<records::CatalogReleaseMap> read_catalog_releases_reply(std::string_view body) {
  records::CatalogReleaseMap map;
  std::optional<std::string> bad;
  // The item callback returns nothing, so the first record error waits here until the parse is
  // over; later items are then skipped.
  records::JsonItemsReader reader{
      {},
      {"release_id", "master_id", "title", "artist", "year", "country", "thumb", "uri", "have", "want", "rating",
       "version_count", "has_youtube", "is_not_on_label", "genres", "styles", "formats"},
      [&] {
        // Both go together: a kept error would make the items that follow be skipped, and kept
        // records would mix with them.
        map.clear();
        bad.reset();
      },
      [&](json&& item) {
        if (bad) return;
        auto release = records::read_catalog_seller_release(std::move(item));
        if (!release) {
          bad = release.error();
          return;
        }
        const int64_t id = release->release_id;
        map.insert_or_assign(id, std::move(release).value());
      }};
  TOVENAL_TRY(reply, records::parse_json_items(body, reader));
  // A reply without its list is not "the service knows none of them": rows built from the
  // listings alone would pass every filter unchecked.
  const json* items = records::json_member(reply, "items");
  if (!items || !items->is_array()) return fail(std::string(kInvalid) + "la respuesta no trae la lista \"items\"");
  // One unreadable record fails the whole reply, so a caller cannot mistake it for a release the
  // service does not know.
  if (bad) return fail(kInvalid + *bad);
  return map;
}

Result<records::CatalogReleaseMap> fetch_catalog_releases_by_ids(net::HttpClient& client,
                                                                 const std::string& catalog_api_url,
                                                                 const std::string& session_token,
                                                                 const std::vector<int64_t>& release_ids) {
  if (release_ids.empty()) return records::CatalogReleaseMap{};
  const std::string base = catalog_service_base(catalog_api_url);
  // Tested before the request is built, so the token is never put into one for a refused address.
  if (!net::token_address_allowed(base)) return fail(std::string(kNoReply) + kMessageInsecureCatalogAddress);

  json body = json::object();
  body["release_ids"] = release_ids;
  net::HttpRequest request =
      catalog_service_request(base, "/catalog/releases/by-ids", records::serialize_json(body), session_token);
  request.max_body_bytes = kReleasesByIdsBodyCap;
  // A token with control characters is refused by the client before anything is sent.
  net::HttpOutcome outcome = net::http_send(client, request);
  if (!outcome.ok()) {
    // Timeout and cancellation keep their own kinds so that a caller can tell them apart; the
    // remaining transport failures count as Unreachable.
    ErrorKind kind = outcome.failure == net::HttpFailure::Timeout     ? ErrorKind::Timeout
                     : outcome.failure == net::HttpFailure::Cancelled ? ErrorKind::Cancelled
                                                                      : ErrorKind::Unreachable;
    return fail(kind, kNoReply + net::without_secrets(outcome.error, {session_token}));
  }
  const long status = outcome.response.status;
  if (status < 200 || status > 299) {
    // For example, 401 and 403 give TokenRejected, while 404 and 500 give Internal; the status
    // number travels with the error either way.
    ErrorKind kind = status == 401 || status == 403 ? ErrorKind::TokenRejected : ErrorKind::Internal;
    return fail(kind, status, "El catalogo no pudo enriquecer el inventario (HTTP " + std::to_string(status) + ").");
  }
  auto map = read_catalog_releases_reply(outcome.response.body);
  if (!map) return fail(net::without_secrets(map.error(), {session_token}));
  return map;
}

}  // namespace tovenal_desktop_lib::sources
