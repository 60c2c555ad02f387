#pragma once
// The two filter tests that decide whether a release found by a search is kept, and the
// normalised-text list tests they share.
#include <optional>
#include <string>
#include <vector>

#include "records/catalog_records.hpp"
#include "records/discogs_release.hpp"  // release_matches_filters
#include "records/search_filters.hpp"

namespace tovenal_desktop_lib::records {

// Normalised texts of the list, blanks dropped, duplicates collapsed.
TextSet normalised_string_set(const std::vector<std::string>& texts);
// Every wanted text matches some value (normalised). True for no wanted texts.
bool contains_all_normalised(const std::vector<std::string>& values,
                             const std::vector<std::string>& wanted);
// Some wanted text matches some value (normalised). False for no wanted texts.
bool contains_any_normalised(const std::vector<std::string>& values,
                             const std::vector<std::string>& wanted);
bool has_white_label(const std::vector<std::string>& formats);

// The filter test of a seller's listing: its catalogue release, and the listing's price when
// it carries a usable one.
bool seller_release_matches_filters(const CatalogSellerRelease& release, const SearchFilters& filters,
                                    std::optional<double> price);

}  // namespace tovenal_desktop_lib::records
