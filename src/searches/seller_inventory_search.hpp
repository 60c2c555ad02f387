#pragma once
// The seller inventory search: a Discogs seller's listings page by page, each new listing
// completed with its catalogue record, filtered, and streamed as a result row; the listings
// the caller already holds come back as unchanged rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/outside_settings.hpp"
#include "net/http_client.hpp"
#include "platform/result.hpp"
#include "platform/secret.hpp"
#include "records/search_filters.hpp"
#include "records/catalog_records.hpp"
#include "records/discogs_release.hpp"
#include "searches/events.hpp"
#include "searches/registry.hpp"
#include "searches/seller_enrichment.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib::searches {

inline constexpr int64_t kSellerMaxPages = 100;
// Retries of one page before the search gives up on it.
inline constexpr int64_t kSellerPageRetries = 5;

struct SellerSearchInputs {
  config::OutsideSettings outside;
  platform::Secret token;                       // the user's Discogs token
  std::optional<platform::Secret> catalog_dsn;  // the local catalogue, when one is stored
  records::SearchFilters filters;
  std::string seller_username;
  bool fetch_version_count = false;  // carried, not consulted
  std::vector<int64_t> known_listing_ids;
  int64_t start_page = 1;
  std::string catalog_api_url;
  platform::Secret auth_token;
};

// The inventory address: the seller name is one percent-encoded path segment.
std::string seller_inventory_address(std::string_view api_base, std::string_view seller_username);

// The row of one inventory listing: unchanged when the caller holds it, from its catalogue
// record when one came and passes the filters (none when it does not), else from the listing
// alone; none for a listing without a release id.
std::optional<records::DiscogsRelease> seller_listing_row(const json& listing, const ListingIdSet& known,
                                                          const records::CatalogReleaseMap& releases,
                                                          const records::SearchFilters& f);

// The body; sends its events and returns its end. A failure is the message for the error end.
Result<SearchEnd> run_seller_inventory_search(SearchProgress& progress, net::HttpClient& client,
                                              const SellerSearchInputs& in, const CancelFlag& cancel);

// The job of `start_seller_inventory_search`.
void seller_inventory_search_job(shell::AppHandle app, std::string search_id, SellerSearchInputs inputs,
                                 CancelFlag cancel);

}  // namespace tovenal_desktop_lib::searches
