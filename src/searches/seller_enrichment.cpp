/*
 * Picks the release ids worth looking up from a page of listings and fetches their catalogue
 * records. The source is opened once and then passed to each page call, which asks the local
 * connection first and turns to the remote service when there is none or its query fails.
 */
#include "searches/seller_enrichment.hpp"

#include "records/discogs_release.hpp"
#include "sources/catalog_releases_by_ids.hpp"
#include "sources/catalog_rows.hpp"
#include "sources/catalog_stream.hpp"

namespace tovenal_desktop_lib::searches {

std::vector<int64_t> collect_new_listing_release_ids(const json& listings, const ListingIdSet& known,
                                                     const ListingIdSet& seen) {
  std::vector<int64_t> ids;
  if (!listings.is_array()) return ids;
  // With known {5}, seen {7} and listings 5, 7, 9 and 9 of releases 50, 70, 90 and 90, the result
  // is {90, 90}. Both sets are only read here; adding to them is left to the caller.
  for (const json& listing : listings) {
    const json* id = records::json_member(listing, "id");
    if (auto listing_id = id ? records::json_to_i64(*id) : std::nullopt)
      if (known.count(*listing_id) || seen.count(*listing_id)) continue;
    const json* release = records::json_member(listing, "release");
    const json* release_id = release ? records::json_member(*release, "id") : nullptr;
    // A listing whose release id is missing or unreadable is passed over, since there is nothing
    // to look up.
    if (auto rid = release_id ? records::json_to_i64(*release_id) : std::nullopt) ids.push_back(*rid);
  }
  return ids;
}

SellerCatalogSource open_seller_catalog(const std::optional<platform::Secret>& dsn, std::string catalog_api_url,
                                        platform::Secret session_token, net::HttpClient& client,
                                        std::optional<std::string>* connect_failure) {
  SellerCatalogSource source{nullptr, std::move(catalog_api_url), std::move(session_token), &client};
  if (dsn) {
    if (auto conn = sources::connect_catalog(dsn->text())) {
      source.local = std::move(conn).value();
    } else if (connect_failure) {
      // libpq's text can quote pieces of the connection string; the user only needs to know.
      *connect_failure = "No se pudo conectar con discogs_catalog; el inventario se completa con el catalogo remoto.";
    }
  }
  return source;
}

Result<SellerCatalogPage> enrich_seller_page(SellerCatalogSource& source, const std::vector<int64_t>& release_ids) {
  SellerCatalogPage page;
  if (release_ids.empty()) return page;
  if (source.local) {
    auto local = sources::query_local_catalog_releases(source.local.get(), release_ids);
    if (local) {
      page.releases = std::move(local).value();
      return page;
    }
    // Kept on the page instead of returned, because the page can still succeed through the
    // service. The connection stays in the source, so the next page tries it again.
    page.local_failure = "La consulta a discogs_catalog fallo (" + local.error() +
                         "); las paginas afectadas se completan con el catalogo remoto.";
  }
  // There is no further fallback: an error here fails the whole page.
  TOVENAL_TRY(remote, sources::fetch_catalog_releases_by_ids(*source.client, source.service_url,
                                                             source.session_token.text(), release_ids));
  page.releases = std::move(remote);
  return page;
}

}  // namespace tovenal_desktop_lib::searches
