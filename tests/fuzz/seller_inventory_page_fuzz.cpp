// One Discogs inventory page as the seller search reads it: the release ids it asks the
// catalogue for and the row of every listing, which must write as valid JSON.
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "records/discogs_release.hpp"
#include "searches/seller_enrichment.hpp"
#include "searches/seller_inventory_search.hpp"

using namespace tovenal_desktop_lib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto page = records::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!page) return 0;
  const json* listings = records::json_member(*page, "listings");
  if (!listings) return 0;
  const searches::ListingIdSet known = {100001};
  auto ids = searches::collect_new_listing_release_ids(*listings, known, {});
  records::CatalogReleaseMap releases;
  for (int64_t id : ids) {
    records::CatalogSellerRelease r;
    r.release_id = id;
    r.title = "T";
    r.genres = {"Rock"};
    releases.insert_or_assign(id, r);
    if (releases.size() > 2) break;  // the others stay listings alone
  }
  records::SearchFilters f;
  f.year_start = 0;
  f.year_end = 9999;
  if (!listings->is_array()) return 0;
  for (const json& listing : *listings)
    if (auto row = searches::seller_listing_row(listing, known, releases, f))
      fuzz::check_written(records::discogs_release_to_value(*row));
  return 0;
}
