// The start commands of the seller inventory search and of the re-check of saved listings.
#include "app/command_table.hpp"
#include "app/credentials.hpp"
#include "searches/start_search.hpp"
#include "records/catalog_records.hpp"
#include "searches/seller_inventory_search.hpp"
#include "searches/seller_verification.hpp"

namespace tovenal_desktop_lib {
namespace {

// Completes inputs that arrive with the call's arguments set: outside, token and catalog_dsn are
// filled in here. The token is required and its absence ends the start; the DSN is optional, and a
// failed read of it leaves catalog_dsn as it was.
Result<std::string> start_seller_inventory_search(const shell::AppHandle& app, SearchRegistry& registry,
                                                  searches::SellerSearchInputs inputs, const std::string& user_id) {
  TOVENAL_TRY(token, require_discogs_token(user_id));
  inputs.outside = managed_outside_settings(app);
  inputs.token = std::move(token);
  // Without a local catalogue the search completes its listings from the catalogue service.
  if (auto dsn = require_catalog_dsn()) inputs.catalog_dsn = std::move(dsn).value();
  // inputs moves into the lambda whole, so a new field reaches the job with no change to the
  // capture list.
  return start_search_job(app, registry, "seller-search-", "No se pudo preparar la busqueda",
                          [app, inputs = std::move(inputs)](std::string id, CancelFlag flag) mutable {
                            searches::seller_inventory_search_job(app, std::move(id), std::move(inputs),
                                                                  std::move(flag));
                          });
}

// Needs the token but no DSN. filters and candidates are taken by value so that they can be moved
// on into the job without copying the list.
Result<std::string> verify_saved_seller_releases(const shell::AppHandle& app, SearchRegistry& registry,
                                                 records::SearchFilters filters, const std::string& user_id,
                                                 std::vector<records::SavedSellerCandidate> candidates) {
  TOVENAL_TRY(token, require_discogs_token(user_id));
  return start_search_job(app, registry, "saved-seller-verify-", "No se pudo preparar la verificacion",
                          [app, outside = managed_outside_settings(app), token = std::move(token),
                           filters = std::move(filters),
                           candidates = std::move(candidates)](std::string id, CancelFlag flag) mutable {
                            // The job's parameters are in a different order from the captures:
                            // candidates goes before filters here.
                            searches::verify_saved_seller_releases_job(app, std::move(outside), std::move(id),
                                                                       std::move(token), std::move(candidates),
                                                                       std::move(filters), std::move(flag));
                          });
}

void run_start_seller_inventory_search(shell::Invoke& call) {
  // Stays at its defaults until every argument has been read, so a call that fails halfway passes
  // nothing half-filled on.
  searches::SellerSearchInputs in;
  TOVENAL_ARG(call, filters, args::record(call, "filters", records::read_search_filters));
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  TOVENAL_ARG(call, seller, args::text(call, "sellerUsername"));
  TOVENAL_ARG(call, fetch_version_count, args::boolean(call, "fetchVersionCount"));
  TOVENAL_ARG(call, known, args::i64_list(call, "knownListingIds"));
  TOVENAL_ARG(call, start_page, args::i64(call, "startPage"));
  TOVENAL_ARG(call, catalog_api_url, args::text(call, "catalogApiUrl"));
  TOVENAL_ARG(call, auth_token, args::secret(call, "authToken"));
  TOVENAL_ARG(call, registry, managed_registry(call));
  in.filters = std::move(filters);
  in.seller_username = std::move(seller);
  in.fetch_version_count = fetch_version_count;
  in.known_listing_ids = std::move(known);
  in.start_page = start_page;
  in.catalog_api_url = std::move(catalog_api_url);
  // auth_token came with the call, while in.token, the stored Discogs one, is set later by
  // start_seller_inventory_search; the two must not be mixed up.
  in.auth_token = std::move(auth_token);
  // user_id stays outside the inputs because it serves just to find the token.
  answer(call, start_seller_inventory_search(call.app, *registry, std::move(in), user_id));
}

void run_verify_saved_seller_releases(shell::Invoke& call) {
  TOVENAL_ARG(call, filters, args::record(call, "filters", records::read_search_filters));
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  // The reader takes the whole candidates value, and its error is wrapped with the key and the
  // command name, so the interface sees which argument failed.
  TOVENAL_ARG(call, candidates, args::record(call, "candidates", records::read_saved_seller_candidates));
  TOVENAL_ARG(call, registry, managed_registry(call));
  answer(call, verify_saved_seller_releases(call.app, *registry, std::move(filters), user_id, std::move(candidates)));
}

// Both bodies read the stored token, so they share the store lane and one start waits for the
// other.
const CommandDef kCommands[] = {
    {"start_seller_inventory_search", Runs::store, run_start_seller_inventory_search},
    {"verify_saved_seller_releases", Runs::store, run_verify_saved_seller_releases},
};

}  // namespace

std::span<const CommandDef> start_seller_commands() { return kCommands; }

}  // namespace tovenal_desktop_lib
