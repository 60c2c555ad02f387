/*
 * Tests a search result against a SearchFilters, in one function for a seller's listing with a
 * flat record and in another for a release held as JSON. Each is a chain of early refusals, so a
 * result is kept only by reaching the last return. List texts are compared after normalize_text,
 * so case and outer spaces do not matter. The two tests treat missing data differently: a missing
 * rating counts as 0 for a listing but fails any rating limit for a JSON release. Keep such
 * differences in mind before moving a check from one to the other.
 */
#include "records/predicates.hpp"

#include <cmath>

#include "records/text.hpp"

namespace tovenal_desktop_lib::records {
namespace {

// Folds only A-Z, so bytes outside ASCII must be equal as they stand. The length test comes first
// because the loop indexes both texts with the same i.
bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Unlike normalised_string_set, blank texts stay: a blank value matches a blank wanted text.
TextSet normalised_values(const std::vector<std::string>& values) {
  TextSet out;
  out.reserve(values.size());
  for (const auto& v : values) out.insert(normalize_text(v));
  return out;
}

// A value that is not a finite number counts as absent.
std::optional<double> finite(std::optional<double> v) {
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

// A max of zero or less means no upper limit, while min applies as given. For example, 5 passes
// with min 0 and max 0, but fails with min 0 and max 4.
bool in_range(int64_t value, int64_t min, int64_t max) {
  if (value < min) return false;
  return max <= 0 || value <= max;
}

// The pointer refers into v, so it holds only while v lives and is not changed. A member of
// another type gives null, like a missing one.
const std::string* string_member(const json& v, std::string_view key) {
  const json* m = json_member(v, key);
  return m && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}

// One matching label among several is enough. It is a prefix test, so a name such as "Not On Label
// (Self-released)" counts too.
bool has_not_on_label(const json& release) {
  const json* labels = json_member(release, "labels");
  if (!labels || !labels->is_array()) return false;
  for (const auto& label : *labels)
    if (const std::string* name = string_member(label, "name");
        name && normalize_text(*name).starts_with("not on label"))
      return true;
  return false;
}

// The whole trimmed text must be the word, so "Various Artists" does not match. In the artists
// array only the first entry is looked at.
bool is_various(const json& release) {
  auto various = [](const std::string* s) {
    return s && iequals_ascii(trim_unicode_whitespace(*s), "various");
  };
  if (various(string_member(release, "artists_sort")) || various(string_member(release, "artist")))
    return true;
  const json* artists = json_member(release, "artists");
  return artists && artists->is_array() && !artists->empty() &&
         various(string_member(artists->front(), "name"));
}

int64_t count_or_zero(const json* v) {
  return v ? json_to_i64(*v).value_or(0) : 0;
}

// With sin_anyo the range is ignored, and only a missing, unreadable or zero year passes.
// Otherwise year 0 stands for unknown and is refused even when year_start is 0. Both bounds apply
// as given: unlike in in_range, no value here means unlimited.
bool year_passes(const json& release, const SearchFilters& f) {
  const json* year = json_member(release, "year");
  if (!year) return f.sin_anyo;
  auto value = json_to_i64(*year);
  if (f.sin_anyo) return !value || *value == 0;
  return value && *value != 0 && *value >= f.year_start && *value <= f.year_end;
}

// True when nothing is wanted, so callers check for an empty wanted set where that matters.
bool includes_all(const TextSet& have, const TextSet& wanted) {
  for (const auto& w : wanted)
    if (!have.contains(w)) return false;
  return true;
}

// Walks the smaller set and looks its texts up in the larger, which keeps the number of lookups
// low. An empty set on either side gives false.
bool intersects(const TextSet& a, const TextSet& b) {
  const TextSet& small = a.size() <= b.size() ? a : b;
  const TextSet& large = a.size() <= b.size() ? b : a;
  for (const auto& x : small)
    if (large.contains(x)) return true;
  return false;
}

}  // namespace

TextSet normalised_string_set(const std::vector<std::string>& texts) {
  TextSet out;
  out.reserve(texts.size());
  for (const auto& t : texts) {
    std::string n = normalize_text(t);
    // A list of blanks thus becomes an empty set, which the genre and style tests of
    // release_matches_filters take as no filter at all.
    if (!n.empty()) out.insert(std::move(n));
  }
  return out;
}

bool contains_all_normalised(const std::vector<std::string>& values,
                             const std::vector<std::string>& wanted) {
  if (wanted.empty()) return true;
  // With no values even a blank wanted text fails, since there is no blank value for it to match.
  if (values.empty()) return false;
  TextSet have = normalised_values(values);
  for (const auto& w : wanted)
    if (!have.contains(normalize_text(w))) return false;
  return true;
}

bool contains_any_normalised(const std::vector<std::string>& values,
                             const std::vector<std::string>& wanted) {
  if (wanted.empty() || values.empty()) return false;
  TextSet have = normalised_values(values);
  for (const auto& w : wanted)
    if (have.contains(normalize_text(w))) return true;
  return false;
}

// The whole normalised text must match, so a longer format text that merely contains the words
// does not count.
bool has_white_label(const std::vector<std::string>& formats) {
  for (const auto& f : formats)
    if (normalize_text(f) == "white label") return true;
  return false;
}

bool seller_release_matches_filters(const CatalogSellerRelease& r, const SearchFilters& f,
                                    std::optional<double> price) {
  // An infinite price would otherwise pass the minimum test below; now it counts as no price.
  price = finite(price);
  // A range from 0 to 9999 switches the year test off, so a release without a year passes. With
  // 1990 to 9999 the test runs, and such a release passes only if sin_anyo asks for it.
  bool year_unbounded = f.year_start <= 0 && f.year_end > 9998;
  if (!year_unbounded) {
    if (f.sin_anyo) {
      if (r.year) return false;
    } else if (!r.year || *r.year < f.year_start || *r.year > f.year_end) {
      return false;
    }
  }
  // An unknown count is taken as 0, so a have_min of 1 already refuses it.
  if (!in_range(r.have.value_or(0), f.have_min, f.have_max)) return false;
  if (!in_range(r.want.value_or(0), f.want_min, f.want_max)) return false;
  if (f.max_versions > 0 && r.version_count > f.max_versions) return false;
  // Only "master" restricts anything here; other types pass without a check.
  if (iequals_ascii(f.type_selected, "master") && !r.master_id) return false;
  if (!f.countries_selected.empty() && !contains_any_normalised({r.country}, f.countries_selected))
    return false;
  if (contains_any_normalised({r.country}, f.exclude_countries)) return false;
  if (!contains_all_normalised(r.genres, f.genres)) return false;
  if (!contains_all_normalised(r.styles, f.styles)) return false;
  // The wanted genres were all found above, so an equal count means there are no extra ones:
  // wanting Rock refuses a release with Rock and Pop. The raw lists are counted, so a repeated
  // entry counts twice.
  if (f.strict_genre && !f.genres.empty() && r.genres.size() != f.genres.size()) return false;
  if (f.strict_style && !f.styles.empty() && r.styles.size() != f.styles.size()) return false;
  if (contains_any_normalised(r.styles, f.exclude_styles)) return false;
  if (!f.formats_selected.empty() && !contains_any_normalised(r.formats, f.formats_selected))
    return false;
  if (f.exclude_various && normalize_text(r.artist) == "various") return false;
  if (f.not_on_label_only && !r.is_not_on_label) return false;
  if (f.exclude_white_label && has_white_label(r.formats)) return false;
  if (f.exclude_no_photo && is_blank(r.thumb)) return false;
  if (f.youtube_status == "Si" && !r.has_youtube) return false;
  if (f.youtube_status == "No" && r.has_youtube) return false;
  // Once either price limit is set, a listing without a price is refused, whatever the limit.
  if (f.precio_minimo > 0 && !(price && *price >= f.precio_minimo)) return false;
  if (f.precio_maximo > 0 && !(price && *price <= f.precio_maximo)) return false;
  if (f.solo_sold_out) return false;
  // A missing rating becomes 0, so it fails a rating_min of 3 but passes a rating_max of 3.
  double rating = finite(r.rating).value_or(0);
  if (f.rating_min > rating) return false;
  if (f.rating_max > 0 && rating > f.rating_max) return false;
  return true;
}

bool release_matches_filters(const json& release, const SearchFilters& f,
                             const std::optional<std::string>& substitute_image) {
  if (f.not_on_label_only && !has_not_on_label(release)) return false;
  // The format set serves both the white-label and the format tests; build it once.
  std::optional<TextSet> formats;
  // Calls formats_text on first use only, so a search with neither format filter never pays for
  // it. The reference points into the optional above, which is not assigned again once filled.
  auto release_formats = [&]() -> const TextSet& {
    if (!formats) formats = formats_text(release);
    return *formats;
  };
  if (f.exclude_white_label && release_formats().contains("white label")) return false;
  if (f.exclude_various && is_various(release)) return false;
  // A release without a cover of its own is still kept when the caller supplies a substitute that
  // is not a placeholder.
  if (f.exclude_no_photo && !pick_cover_image(release) &&
      !(substitute_image && !is_placeholder_image(*substitute_image)))
    return false;
  const json* community = json_member(release, "community");
  // A missing community object, or one of another type, gives 0 for both counts, as a missing
  // count does.
  auto community_count = [&](std::string_view key) {
    return community ? count_or_zero(json_member(*community, key)) : 0;
  };
  if (!in_range(community_count("have"), f.have_min, f.have_max)) return false;
  if (!in_range(community_count("want"), f.want_min, f.want_max)) return false;
  if (f.rating_min > 0 || f.rating_max > 0) {
    auto average = community_rating_average(release);
    if (!average) return false;
    if (f.rating_min > 0 && *average < f.rating_min) return false;
    if (f.rating_max > 0 && *average > f.rating_max) return false;
  }
  if (!year_passes(release, f)) return false;

  TextSet wanted_genres = normalised_string_set(f.genres);
  TextSet wanted_styles = normalised_string_set(f.styles);
  TextSet excluded_styles = normalised_string_set(f.exclude_styles);
  // Emptiness is judged after normalising. The strict test then compares whole sets, so order,
  // case and repeats do not matter, but one extra genre on the release refuses it.
  if (!wanted_genres.empty()) {
    TextSet genres = normalised_string_set(json_string_list(json_member(release, "genres")));
    if (!includes_all(genres, wanted_genres)) return false;
    if (f.strict_genre && genres != wanted_genres) return false;
  }
  // The release's styles are built once, for both the wanted and the excluded test.
  if (!wanted_styles.empty() || !excluded_styles.empty()) {
    TextSet styles = normalised_string_set(json_string_list(json_member(release, "styles")));
    if (!wanted_styles.empty()) {
      if (!includes_all(styles, wanted_styles)) return false;
      if (f.strict_style && styles != wanted_styles) return false;
    }
    if (intersects(styles, excluded_styles)) return false;
  }
  if (!f.formats_selected.empty() &&
      !intersects(normalised_string_set(f.formats_selected), release_formats()))
    return false;
  if (!f.countries_selected.empty() || !f.exclude_countries.empty()) {
    // A release without a country gets an empty text, which the normalised sets cannot hold
    // because blanks are dropped. It therefore fails every selection and is hit by no exclusion.
    const std::string* raw = string_member(release, "country");
    std::string country = raw ? normalize_text(*raw) : std::string();
    if (!f.countries_selected.empty() && !normalised_string_set(f.countries_selected).contains(country))
      return false;
    if (!f.exclude_countries.empty() && normalised_string_set(f.exclude_countries).contains(country))
      return false;
  }
  const json* videos = json_member(release, "videos");
  bool has_videos = videos && videos->is_array() && !videos->empty();
  if (f.youtube_status == "Si" && !has_videos) return false;
  if (f.youtube_status == "No" && has_videos) return false;
  // A missing count is 0, so the release fails solo_en_venta but passes solo_sold_out and any
  // limit on copies.
  int64_t for_sale = count_or_zero(json_member(release, "num_for_sale"));
  if (f.solo_en_venta && for_sale <= 0) return false;
  if (f.solo_sold_out && for_sale > 0) return false;
  if (f.max_copias_venta > 0 && for_sale > f.max_copias_venta) return false;
  // As soon as one price limit is set, a release whose lowest price is missing or unreadable is
  // refused.
  if (f.precio_minimo > 0 || f.precio_maximo > 0) {
    const json* member = json_member(release, "lowest_price");
    auto price = member ? json_to_f64(*member) : std::nullopt;
    if (!price) return false;
    if (f.precio_minimo > 0 && *price < f.precio_minimo) return false;
    if (f.precio_maximo > 0 && *price > f.precio_maximo) return false;
  }
  return true;
}

}  // namespace tovenal_desktop_lib::records
