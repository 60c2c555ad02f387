/*
 * Converts SearchFilters to and from JSON through one table that pairs each key with a pointer to
 * its member. Both input forms, object and array, and both writers walk or search this table, so a
 * field is added there and not in each function. The type of the member pointer selects the reader
 * or writer at compile time. Reading is strict about missing fields, except for new_releases_only,
 * which an object may leave out.
 */
#include "records/search_filters.hpp"

#include <array>
#include <variant>

namespace tovenal_desktop_lib::records {
namespace {

using Field = std::variant<int64_t SearchFilters::*, double SearchFilters::*, bool SearchFilters::*,
                           std::string SearchFilters::*, std::vector<std::string> SearchFilters::*>;

struct FieldDef {
  std::string_view key;
  Field member;
};

// The key is the member's own name turned into text, so renaming a member also changes the JSON
// key that is read and written.
#define F(name) FieldDef{#name, &SearchFilters::name}
// The order here is the array form and the order of the written text, so moving an entry changes
// how arrays are read. Too many entries do not compile, but too few leave entries at the end with
// an empty key and a null member pointer.
const std::array<FieldDef, kSearchFiltersFieldCount> kFields = {
    F(year_start),         F(year_end),          F(have_min),         F(have_max),
    F(want_min),           F(want_max),          F(max_versions),     F(countries_selected),
    F(exclude_countries),  F(formats_selected),  F(type_selected),    F(genres),
    F(styles),             F(exclude_styles),    F(strict_genre),     F(strict_style),
    F(sin_anyo),           F(solo_en_venta),     F(solo_sold_out),    F(precio_minimo),
    F(precio_maximo),      F(max_copias_venta),  F(tope_resultados),  F(youtube_status),
    F(new_releases_only),  F(not_on_label_only), F(exclude_various),  F(exclude_white_label),
    F(exclude_no_photo),   F(rating_min),        F(rating_max),       F(sort_by),
};
#undef F

// Index of new_releases_only in kFields, counted from 0: six rows of four come before it. It must
// change whenever an entry is added or removed ahead of it.
constexpr size_t kNewReleasesOnly = 24;

// The lambda is compiled once for each member type, and T picks the matching reader. idx is not
// checked, so it must be below kFields.size().
Result<void> set_field(SearchFilters& f, size_t idx, const json& v) {
  return std::visit(
      [&](auto member) -> Result<void> {
        using T = std::remove_cvref_t<decltype(f.*member)>;
        auto read = [&]() -> Result<T> {
          if constexpr (std::is_same_v<T, int64_t>) return read_i64(v);
          else if constexpr (std::is_same_v<T, double>) return read_f64(v);
          else if constexpr (std::is_same_v<T, bool>) return read_bool(v);
          else if constexpr (std::is_same_v<T, std::string>) return read_string(v);
          else return read_string_list(v);
        };
        f.*member = TOVENAL_TRY_VALUE(read());
        return {};
      },
      kFields[idx].member);
}

}  // namespace

std::optional<size_t> search_filters_field(std::string_view key) {
  for (size_t i = 0; i < kFields.size(); ++i)
    if (kFields[i].key == key) return i;
  return std::nullopt;
}

Result<SearchFilters> read_search_filters(const json& v) {
  SearchFilters f;
  if (v.is_object()) {
    std::array<bool, kSearchFiltersFieldCount> set{};
    for (auto it = v.begin(); it != v.end(); ++it) {
      auto idx = search_filters_field(it.key());
      // Unknown keys are skipped without an error.
      if (!idx) continue;
      TOVENAL_CHECK(set_field(f, *idx, it.value()));
      set[*idx] = true;
    }
    // Missing fields are looked for in table order, so the error names the first one in that
    // order, however the input was arranged.
    for (size_t i = 0; i < kFields.size(); ++i) {
      if (set[i] || i == kNewReleasesOnly) continue;
      return fail(missing_field(kFields[i].key));
    }
    return f;
  }
  if (v.is_array()) {
    size_t pos = 0;  // position in the array; lags the field index once the optional one is skipped
    for (size_t i = 0; i < kFields.size(); ++i) {
      // The error reports how many fields were reached: an array of 10 elements fails at index 10
      // with length 10.
      if (pos >= v.size()) {
        if (i == kNewReleasesOnly) continue;
        return fail(invalid_length(i, "struct SearchFilters with 32 elements"));
      }
      TOVENAL_CHECK(set_field(f, i, v[pos]));
      ++pos;
    }
    // An array of 33 elements fills all 32 fields and is then refused for the one left over.
    if (pos < v.size()) return fail(invalid_length(v.size(), "fewer elements in array"));
    return f;
  }
  return fail(invalid_type(v, "struct SearchFilters"));
}

Result<SearchFilters> search_filters_from_json_value(json v) {
  if (!v.is_object() && !v.is_array()) return fail(invalid_type(v, "struct SearchFilters"));
  return read_search_filters(v);
}

// The json type sorts its keys by bytes, so the declared order is lost here;
// write_search_filters_json keeps it.
json search_filters_to_value(const SearchFilters& f) {
  json out = json::object();
  for (const auto& def : kFields) {
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(f.*member)>;
          if constexpr (std::is_same_v<T, double>) {
            double d = f.*member;
            // JSON has no form for NaN or infinity, so both become null.
            out[std::string(def.key)] = std::isfinite(d) ? json(d) : json(nullptr);
          } else {
            out[std::string(def.key)] = f.*member;
          }
        },
        def.member);
  }
  return out;
}

// Builds the text by hand to keep the declared order. Doubles go through write_double, so a price
// of 12 is written as 12.0 and a NaN as null.
std::string write_search_filters_json(const SearchFilters& f) {
  std::string out = "{";
  bool first = true;
  for (const auto& def : kFields) {
    if (!first) out += ',';
    first = false;
    write_string(def.key, out);
    out += ':';
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(f.*member)>;
          const T& val = f.*member;
          if constexpr (std::is_same_v<T, int64_t>) out += std::to_string(val);
          else if constexpr (std::is_same_v<T, double>) write_double(val, out);
          else if constexpr (std::is_same_v<T, bool>) out += val ? "true" : "false";
          else if constexpr (std::is_same_v<T, std::string>) write_string(val, out);
          else {
            out += '[';
            for (size_t i = 0; i < val.size(); ++i) {
              if (i) out += ',';
              write_string(val[i], out);
            }
            out += ']';
          }
        },
        def.member);
  }
  out += '}';
  return out;
}

}  // namespace tovenal_desktop_lib::records
