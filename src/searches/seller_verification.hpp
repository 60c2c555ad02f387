#pragma once
// The re-check of saved seller listings: each saved release fetched live, the saved price in
// place of the release's lowest price, the filters applied, the listings that still pass
// streamed as items. Nothing is stored.
#include <string>
#include <vector>

#include "config/outside_settings.hpp"
#include "net/http_client.hpp"
#include "platform/result.hpp"
#include "platform/secret.hpp"
#include "records/catalog_records.hpp"
#include "records/search_filters.hpp"
#include "searches/events.hpp"
#include "searches/registry.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib::searches {

// The body, asking the API at `api_base`; sends its events and returns its end. Fails (the error
// end) when the token is refused or Discogs stays unreachable; any other failure of one listing
// is said in a status and passed over.
Result<SearchEnd> run_verify_saved_seller_releases(SearchProgress& progress, net::HttpClient& client,
                                                   const std::string& api_base, const std::string& token,
                                                   const std::vector<records::SavedSellerCandidate>& candidates,
                                                   const records::SearchFilters& filters, const CancelFlag& cancel);

// The job of `verify_saved_seller_releases`.
void verify_saved_seller_releases_job(shell::AppHandle app, config::OutsideSettings outside, std::string search_id,
                                      platform::Secret token, std::vector<records::SavedSellerCandidate> candidates,
                                      records::SearchFilters filters, CancelFlag cancel);

}  // namespace tovenal_desktop_lib::searches
