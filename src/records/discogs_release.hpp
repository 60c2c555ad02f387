#pragma once
// The result row of every Discogs-side search, and the mapping of Discogs JSON onto it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json.hpp"
#include "records/search_filters.hpp"

namespace tovenal_desktop_lib::records {

struct DiscogsRelease {
  std::string title;
  std::string artist;
  std::optional<int64_t> year;
  std::optional<int64_t> have;
  std::optional<int64_t> want;
  std::vector<std::string> genres;
  std::vector<std::string> styles;
  std::vector<std::string> formats;
  std::string country;
  bool has_youtube = false;
  int64_t num_for_sale = 0;
  std::optional<double> lowest_price;
  std::optional<double> rating;
  std::string uri;
  std::string thumb;
  std::optional<int64_t> listing_id;
  std::optional<int64_t> release_id;
  std::optional<std::string> condition;
  std::optional<int64_t> version_count;
  bool unchanged = false;

  bool operator==(const DiscogsRelease&) const = default;
};

// The row as a JSON value (keys in byte order when written); absent values are null.
json discogs_release_to_value(const DiscogsRelease& r);
// The row from a search item and its full release.
DiscogsRelease release_json_to_row(const json& item, const json& release);
// Whether a full Discogs release passes the filters.
bool release_matches_filters(const json& release, const SearchFilters& filters,
                             const std::optional<std::string>& substitute_image);
bool is_usable_image(std::string_view address);
// A JSON integer, or a decimal text with an optional sign, that fits in 64 bits.
std::optional<int64_t> json_to_i64(const json& v);
// The elements that are strings, in order.
std::vector<std::string> json_string_array(const json& array);

}  // namespace tovenal_desktop_lib::records
