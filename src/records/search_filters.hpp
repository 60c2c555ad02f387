/*
 * Holds the search filters as plain values, with the functions that read them from JSON and write
 * them back. The order of the members is part of the data format, because the array form has no
 * keys. A new member also needs an entry in the table behind these functions and a higher field
 * count.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.hpp"

namespace tovenal_desktop_lib::records {

// The filter set of every Discogs-side search; the declared order is also the array form.
struct SearchFilters {
  int64_t year_start = 0;
  int64_t year_end = 0;
  int64_t have_min = 0;
  int64_t have_max = 0;
  int64_t want_min = 0;
  int64_t want_max = 0;
  int64_t max_versions = 0;
  std::vector<std::string> countries_selected;
  std::vector<std::string> exclude_countries;
  std::vector<std::string> formats_selected;
  std::string type_selected;
  std::vector<std::string> genres;
  std::vector<std::string> styles;
  std::vector<std::string> exclude_styles;
  bool strict_genre = false;
  bool strict_style = false;
  bool sin_anyo = false;
  bool solo_en_venta = false;
  bool solo_sold_out = false;
  double precio_minimo = 0;
  double precio_maximo = 0;
  int64_t max_copias_venta = 0;
  int64_t tope_resultados = 0;
  // Compared exactly with "Si" and "No"; any other text, the empty one included, sets no condition
  // on videos.
  std::string youtube_status;
  bool new_releases_only = false;
  bool not_on_label_only = false;
  bool exclude_various = false;
  bool exclude_white_label = false;
  bool exclude_no_photo = false;
  double rating_min = 0;
  double rating_max = 0;
  std::string sort_by;

  // Lists compare element by element, so the same genres in another order make two filters
  // unequal.
  bool operator==(const SearchFilters&) const = default;
};

// Sizes the field table and the array that records which keys were seen, so it must equal the
// number of members above.
inline constexpr size_t kSearchFiltersFieldCount = 32;

// Position of the field whose key this is, byte for byte.
std::optional<size_t> search_filters_field(std::string_view key);
Result<SearchFilters> read_search_filters(const json& v);
Result<SearchFilters> search_filters_from_json_value(json v);
json search_filters_to_value(const SearchFilters& f);
std::string write_search_filters_json(const SearchFilters& f);

}  // namespace tovenal_desktop_lib::records
