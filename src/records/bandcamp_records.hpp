#pragma once
// The records of the Bandcamp search, their JSON forms, and the text routines that its
// Discover client and page parser share.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.hpp"

namespace tovenal_desktop_lib::records {

// One Bandcamp result. Unknown texts are empty, never absent; the declared order is also the
// array form.
struct BandcampRelease {
  std::string title;
  std::string artist;
  std::string uri;          // canonical page address; the item key within its saved search
  std::string releaseType;  // "album" or "track"
  std::vector<std::string> tags;
  std::vector<std::string> matchedTags;
  std::string releaseDate;
  std::optional<int64_t> year;
  std::string label;
  std::string location;
  std::optional<double> price;
  std::string currency;
  std::optional<int64_t> trackCount;
  std::string thumb;
  std::string description;
  std::optional<int64_t> supportersCount;
  std::string supportersCountType;  // "unavailable", "visible_lower_bound", "public_collectors_exact"
  uint64_t sourcePosition = 0;      // from 1, in discovery order
  std::string error;                // set only when the page finally could not be read

  bool operator==(const BandcampRelease&) const = default;
};

struct BandcampSearchFilters {
  std::vector<std::string> tags;  // as the user typed them
  std::optional<uint64_t> maxResults;  // absent or 0: no cap

  bool operator==(const BandcampSearchFilters&) const = default;
};

// A JSON object (keys in byte order when written), every field present; absent numbers and a
// price that is not finite are null.
json bandcamp_release_to_value(const BandcampRelease& r);
// Object form (undeclared keys skipped, missing ones defaulted) or array form (declared order,
// missing trailing values defaulted).
Result<BandcampRelease> read_bandcamp_release(const json& v);
Result<BandcampRelease> bandcamp_release_from_json_value(const json& v);

// Object form ("tags" required) or an array of exactly the two values.
Result<BandcampSearchFilters> read_bandcamp_search_filters(const json& v);

// The maximal runs of characters without the Unicode White_Space property.
std::vector<std::string> split_whitespace_words(std::string_view text);
// Those words joined with single spaces.
std::string collapse_whitespace(std::string_view text);
// The first run of exactly four ASCII digits whose value lies in 1900..2100.
std::optional<int64_t> find_year_in_text(std::string_view text);

// Bandcamp's tag slug of one typed tag: lower-cased, words joined with "-", only ASCII
// letters, digits, "-" and "_" kept, no "-" at either end. May be empty.
std::string bandcamp_tag_slug(std::string_view tag);
// The non-empty slugs, in the order of the tags (equal slugs kept twice).
std::vector<std::string> collect_tag_slugs(const std::vector<std::string>& tags);

}  // namespace tovenal_desktop_lib::records
