/*
 * Converts Bandcamp results to and from JSON and holds the word, year and tag routines for their
 * text. One table pairs each JSON key with a pointer to member; the writer and both input forms of
 * the reader walk it, and the member's type picks the conversion. Search filters have two fields
 * and are read by hand, with stricter rules. Whitespace collapsing and slugs both build on one
 * word splitter.
 */
#include "records/bandcamp_records.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cmath>
#include <variant>

#include "records/text.hpp"

namespace tovenal_desktop_lib::records {
namespace {

using R = BandcampRelease;
using Field = std::variant<std::string R::*, std::vector<std::string> R::*, std::optional<int64_t> R::*,
                           std::optional<double> R::*, uint64_t R::*>;

struct FieldDef {
  std::string_view key;
  Field member;
};

#define F(name) FieldDef{#name, &R::name}
// A row's position is its position in the array form, and its key is the member's own name, so
// reordering rows changes how arrays are read and renaming a member changes the JSON key.
const std::array<FieldDef, 19> kFields = {
    F(title),    F(artist),   F(uri),        F(releaseType), F(tags),           F(matchedTags),
    F(releaseDate), F(year),  F(label),      F(location),    F(price),          F(currency),
    F(trackCount), F(thumb),  F(description), F(supportersCount), F(supportersCountType), F(sourcePosition),
    F(error),
};
#undef F

Result<void> set_field(R& r, const FieldDef& def, const json& v) {
  return std::visit(
      [&](auto member) -> Result<void> {
        using T = std::remove_cvref_t<decltype(r.*member)>;
        auto read = [&]() -> Result<T> {
          if constexpr (std::is_same_v<T, std::string>) return read_string(v);
          else if constexpr (std::is_same_v<T, std::vector<std::string>>) return read_string_list(v);
          else if constexpr (std::is_same_v<T, std::optional<int64_t>>) return read_opt_i64(v);
          else if constexpr (std::is_same_v<T, std::optional<double>>) return read_opt_f64(v);
          else return read_u64(v);
        };
        // On failure the macro returns from the visiting lambda before the assignment, so the
        // member keeps its old value.
        r.*member = TOVENAL_TRY_VALUE(read());
        return {};
      },
      def.member);
}

// U8_NEXT yields a negative value for ill-formed bytes; these count as word characters, so they
// stay in the text.
bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

}  // namespace

json bandcamp_release_to_value(const BandcampRelease& r) {
  json out = json::object();
  for (const auto& def : kFields) {
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(r.*member)>;
          const T& val = r.*member;
          json& slot = out[std::string(def.key)];
          if constexpr (std::is_same_v<T, std::optional<double>>) {
            // JSON has no form for NaN or infinity, so such a price is written like an absent one.
            slot = val && std::isfinite(*val) ? json(*val) : json(nullptr);
          } else if constexpr (std::is_same_v<T, std::optional<int64_t>>) {
            slot = val ? json(*val) : json(nullptr);
          } else {
            slot = val;
          }
        },
        def.member);
  }
  return out;
}

Result<BandcampRelease> read_bandcamp_release(const json& v) {
  BandcampRelease r;
  if (v.is_object()) {
    if (auto repeated = repeated_key_error(v)) return fail(std::move(*repeated));
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (const auto& def : kFields) {
        if (def.key != it.key()) continue;
        TOVENAL_CHECK(set_field(r, def, it.value()));
        break;
      }
    }
    return r;
  }
  if (v.is_array()) {
    // Only excess is refused: an array of three values sets title, artist and uri and leaves the
    // other sixteen fields at their defaults.
    if (v.size() > kFields.size()) return fail(invalid_length(v.size(), "fewer elements in array"));
    for (size_t i = 0; i < v.size(); ++i) TOVENAL_CHECK(set_field(r, kFields[i], v[i]));
    return r;
  }
  return fail(invalid_type(v, "struct BandcampRelease"));
}

Result<BandcampRelease> bandcamp_release_from_json_value(const json& v) { return read_bandcamp_release(v); }

Result<BandcampSearchFilters> read_bandcamp_search_filters(const json& v) {
  auto read_max = [](const json& m) -> Result<std::optional<uint64_t>> {
    if (m.is_null()) return std::optional<uint64_t>{};
    return std::optional<uint64_t>(TOVENAL_TRY_VALUE(read_u64(m)));
  };
  BandcampSearchFilters f;
  if (v.is_object()) {
    if (auto repeated = repeated_key_error(v)) return fail(std::move(*repeated));
    auto tags = v.find("tags");
    auto max = v.find("maxResults");
    // Fields are read in the order the text holds them, so the first bad one is reported.
    if (tags != v.end()) f.tags = TOVENAL_TRY_VALUE(read_string_list(*tags));
    if (max != v.end()) f.maxResults = TOVENAL_TRY_VALUE(read_max(*max));
    // Checked after maxResults is read, so a bad maxResults is reported ahead of a missing tags.
    if (tags == v.end()) return fail(missing_field("tags"));
    return f;
  }
  if (v.is_array()) {
    constexpr std::string_view expected = "struct BandcampSearchFilters with 2 elements";
    if (v.empty()) return fail(invalid_length(0, expected));
    f.tags = TOVENAL_TRY_VALUE(read_string_list(v[0]));
    // Tags are read before the length is judged: a lone bad element yields its own error, a lone
    // good one the length error.
    if (v.size() < 2) return fail(invalid_length(1, expected));
    f.maxResults = TOVENAL_TRY_VALUE(read_max(v[1]));
    if (v.size() > 2) return fail(invalid_length(v.size(), "fewer elements in array"));
    return f;
  }
  return fail(invalid_type(v, "struct BandcampSearchFilters"));
}

std::vector<std::string> split_whitespace_words(std::string_view text) {
  std::vector<std::string> words;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t len = static_cast<int32_t>(text.size());
  int32_t i = 0;
  // Byte offset where the current word began, or -1 between words.
  int32_t start = -1;
  while (i < len) {
    // U8_NEXT moves i past the whole character, so its first byte is remembered to end the word
    // before it.
    int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    if (is_white_space(c)) {
      if (start >= 0) words.emplace_back(text.substr(start, at - start));
      start = -1;
    } else if (start < 0) {
      start = at;
    }
  }
  if (start >= 0) words.emplace_back(text.substr(start));
  return words;
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  for (const auto& w : split_whitespace_words(text)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

std::optional<int64_t> find_year_in_text(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // The whole digit run is already consumed, so "19991 1984" skips five digits and yields 1984,
    // not 1999.
    if (i - start != 4) continue;
    int64_t year = 0;
    for (size_t k = start; k < i; ++k) year = year * 10 + (text[k] - '0');
    if (year >= 1900 && year <= 2100) return year;
  }
  return std::nullopt;
}

// "& Bass" becomes "&-bass", then "-bass" once the filter drops the ampersand, and finally "bass";
// this is why hyphens are trimmed last.
std::string bandcamp_tag_slug(std::string_view tag) {
  std::string joined;
  for (const auto& w : split_whitespace_words(unicode_lower(trim_unicode_whitespace(tag)))) {
    if (!joined.empty()) joined += '-';
    joined += w;
  }
  std::string slug;
  // Works on bytes, so every byte of a non-ASCII character is dropped: "café" gives "caf".
  for (char c : joined)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      slug += c;
  size_t b = slug.find_first_not_of('-');
  if (b == std::string::npos) return {};
  size_t e = slug.find_last_not_of('-');
  return slug.substr(b, e - b + 1);
}

std::vector<std::string> collect_tag_slugs(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  // Dropped tags leave no gap, so positions here need not match those in the input.
  for (const auto& t : tags)
    if (std::string s = bandcamp_tag_slug(t); !s.empty()) out.push_back(std::move(s));
  return out;
}

}  // namespace tovenal_desktop_lib::records
