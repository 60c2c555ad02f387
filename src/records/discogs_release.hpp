#pragma once
// The result row of every Discogs-side search, and the mapping of Discogs JSON onto it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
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

using TextSet = std::unordered_set<std::string>;

// The row as JSON text, keys in byte order; absent values (and prices that are not finite) are
// null. Appended to `out`.
void write_discogs_release_json(const DiscogsRelease& r, std::string& out);
// The same as a JSON value.
json discogs_release_to_value(const DiscogsRelease& r);
// The row from a search item and its full release.
DiscogsRelease release_json_to_row(const json& item, const json& release);
// Whether a full Discogs release passes the filters (defined with the other predicates).
bool release_matches_filters(const json& release, const SearchFilters& filters,
                             const std::optional<std::string>& substitute_image);

// A JSON integer, or a decimal text with an optional sign, that fits in 64 bits.
std::optional<int64_t> json_to_i64(const json& v);
// json_to_i64 of v[outer][inner], such as "pagination" -> "pages"; none when any step is missing.
std::optional<int64_t> json_i64_at(const json& v, std::string_view outer, std::string_view inner);
// A JSON number, or a whole decimal text; a value that is not finite counts as absent.
std::optional<double> json_to_f64(const json& v);
// The elements that are strings, in order; a value that is not an array gives none.
std::vector<std::string> json_string_array(const json& array);
// json_string_array of a looked-up member; nothing or a non-array gives an empty list.
std::vector<std::string> json_string_list(const json* v);
// "community" -> "rating" -> "average" when it is a finite number above 0.
std::optional<double> community_rating_average(const json& release);
// Every format name, description and free text of the release, normalised, blanks dropped.
TextSet formats_text(const json& release);
std::vector<std::string> collect_set_strings(TextSet&& set);
// The first usable image of "thumb", "cover_image", then "images" uri150/uri.
std::optional<std::string> pick_cover_image(const json& release);
// Blank, or an address that names a placeholder picture.
bool is_placeholder_image(std::string_view address);
inline bool is_usable_image(std::string_view address) { return !is_placeholder_image(address); }

}  // namespace tovenal_desktop_lib::records
