#pragma once
// The catalogue records of a seller's listed releases, a page at a time: the local catalogue
// when it is connected, the catalogue service for a search without it and for any page whose
// local query failed.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "net/http_client.hpp"
#include "platform/result.hpp"
#include "platform/secret.hpp"
#include "records/catalog_records.hpp"
#include "records/json.hpp"
#include "sources/pg.hpp"

namespace tovenal_desktop_lib::searches {

using ListingIdSet = std::unordered_set<int64_t>;

struct SellerCatalogSource {
  sources::pg::Connection local;  // null without a local catalogue; kept for the whole run
  std::string service_url;        // "catalogApiUrl" as passed
  platform::Secret session_token; // "authToken" as passed
  net::HttpClient* client = nullptr;
};

struct SellerCatalogPage {
  records::CatalogReleaseMap releases;
  // Why the local catalogue could not answer this page (the service answered in its place).
  std::optional<std::string> local_failure;
};

// The release ids of the listings to look up, in listing order with repeats: those whose
// listing id is in neither set (a listing without an id counts as new).
std::vector<int64_t> collect_new_listing_release_ids(const json& listings, const ListingIdSet& known,
                                                     const ListingIdSet& seen);

// Never fails: a connection string that does not connect leaves the source without a local
// client (`connect_failure` then says so, once, without the string's contents).
SellerCatalogSource open_seller_catalog(const std::optional<platform::Secret>& dsn, std::string catalog_api_url,
                                        platform::Secret session_token, net::HttpClient& client,
                                        std::optional<std::string>* connect_failure = nullptr);

// The records of one page's release ids; no query and no request for none.
Result<SellerCatalogPage> enrich_seller_page(SellerCatalogSource& source, const std::vector<int64_t>& release_ids);

}  // namespace tovenal_desktop_lib::searches
