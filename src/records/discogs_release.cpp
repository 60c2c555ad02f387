/*
 * Maps a search item and its full release, both JSON, onto one flat row and writes such a row out
 * as JSON text. The lookups yield nothing for a missing or wrongly typed member instead of
 * failing, so the mapping can fall back from the release to the item for some fields and end in a
 * default. Integers and prices are taken as JSON numbers or as decimal text. The writer alone
 * defines the output form; the value form is made by parsing the writer's text again.
 */
#include "records/discogs_release.hpp"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "records/text.hpp"

namespace tovenal_desktop_lib::records {
namespace {

const json* path(const json& v, std::string_view a, std::string_view b) {
  const json* m = json_member(v, a);
  return m ? json_member(*m, b) : nullptr;
}

// The text of a member that is a JSON string (an empty string counts).
const std::string* text_member(const json& v, std::string_view key) {
  const json* m = json_member(v, key);
  return m && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}

// A missing member and one that cannot be converted both come back empty, so a caller's fallback
// covers both cases.
std::optional<int64_t> i64_member(const json& v, std::string_view key) {
  const json* m = json_member(v, key);
  return m ? json_to_i64(*m) : std::nullopt;
}

std::optional<double> f64_member(const json& v, std::string_view key) {
  const json* m = json_member(v, key);
  return m ? json_to_f64(*m) : std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds only `a`, so `b` must be given in lower case: "INF" matches "inf", but not the other way
// round.
bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// Whole-text decimal float grammar: sign, digits with at most one point (one digit at least),
// optional exponent with its own digits; or inf / infinity / nan in any case with a sign.
bool is_float_text(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::string_view rest = s.substr(i);
  // The word must be all that follows the sign: "-Infinity" passes, while "infx" falls through and
  // fails below for want of digits. What passes here is still refused by json_to_f64, which keeps
  // finite values only.
  if (iequals_ascii(rest, "inf") || iequals_ascii(rest, "infinity") || iequals_ascii(rest, "nan"))
    return true;
  // Counts digits on both sides of the point together, so "5." and ".5" pass and a lone "." fails.
  size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  // Anything left over, a trailing blank included, refuses the text. Without this test "12abc"
  // would pass, and from_chars would quietly read it as 12.
  return i == s.size();
}

// Expects text that is_float_text has accepted, since a partial read is not noticed here.
double parse_float_text(std::string_view s) {
  // from_chars takes a leading minus but no plus.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double d = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value unset on overflow and underflow; strtod rounds to the
    // nearest double (infinity or a zero), read under the C locale's decimal point.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    // strtod_l needs a terminated string, which a view does not promise. "1e400" becomes infinity
    // here and is then refused by json_to_f64; "1e-400" becomes 0 and is kept.
    std::string text(s);
    d = strtod_l(text.c_str(), nullptr, c_locale);
  }
  return d;
}

}  // namespace

std::optional<int64_t> json_i64_at(const json& v, std::string_view outer, std::string_view inner) {
  const json* o = json_member(v, outer);
  const json* i = o ? json_member(*o, inner) : nullptr;
  return i ? json_to_i64(*i) : std::nullopt;
}

// Floating-point numbers are refused even when whole, so 3.0 gives nothing while 3 and "3" give 3.
std::optional<int64_t> json_to_i64(const json& v) {
  // Must come before the is_number_integer test, which is true for unsigned values as well; there
  // a value above INT64_MAX would wrap to a negative one.
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (!v.is_string()) return std::nullopt;
  std::string_view s = v.get_ref<const std::string&>();
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Catches the empty text and a sign on its own.
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (!is_digit(c)) return std::nullopt;
  // Accumulate towards the negative side so that the least 64-bit value fits.
  int64_t acc = 0;
  for (char c : s) {
    int d = c - '0';
    // Tests whether acc * 10 - d would pass INT64_MIN before computing it, as signed overflow is
    // undefined. With acc at -922337203685477580, a next digit of 8 just reaches INT64_MIN and is
    // let through; for 9 the bound is -922337203685477579, so the text is refused.
    if (acc < (INT64_MIN + d) / 10) return std::nullopt;
    acc = acc * 10 - d;
  }
  if (negative) return acc;
  // 9223372036854775808 without a minus has no positive 64-bit form, and negating acc would
  // overflow.
  if (acc == INT64_MIN) return std::nullopt;
  return -acc;
}

std::optional<double> json_to_f64(const json& v) {
  double d;
  if (v.is_number()) {
    d = v.get<double>();
  } else if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (!is_float_text(s)) return std::nullopt;
    d = parse_float_text(s);
  } else {
    return std::nullopt;
  }
  // "nan" or "inf" as a price would pass or fail every range by accident.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::vector<std::string> json_string_array(const json& array) {
  std::vector<std::string> out;
  if (!array.is_array()) return out;
  // An upper bound, as elements that are not strings are skipped without an error.
  out.reserve(array.size());
  for (const auto& e : array)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

std::vector<std::string> json_string_list(const json* v) {
  return v ? json_string_array(*v) : std::vector<std::string>{};
}

std::optional<double> community_rating_average(const json& release) {
  const json* community = json_member(release, "community");
  if (!community) return std::nullopt;
  const json* avg = path(*community, "rating", "average");
  // Only a JSON number counts: the text "4.5", which json_to_f64 would take, gives no rating.
  if (!avg || !avg->is_number()) return std::nullopt;
  double d = avg->get<double>();
  if (!std::isfinite(d) || !(d > 0)) return std::nullopt;
  return d;
}

TextSet formats_text(const json& release) {
  TextSet out;
  const json* formats = json_member(release, "formats");
  if (!formats || !formats->is_array()) return out;
  // Takes a value of any type, so the callers below need not check theirs. Entries that are equal
  // once normalised merge in the set.
  auto add = [&](const json& v) {
    if (!v.is_string()) return;
    std::string t = normalize_text(v.get_ref<const std::string&>());
    if (!t.empty()) out.insert(std::move(t));
  };
  for (const auto& f : *formats) {
    if (!f.is_object()) continue;
    if (const json* name = json_member(f, "name")) add(*name);
    if (const json* desc = json_member(f, "descriptions"); desc && desc->is_array())
      for (const auto& d : *desc) add(d);
    if (const json* text = json_member(f, "text")) add(*text);
  }
  return out;
}

// Empties the set by taking out its nodes: elements seen through an iterator are const and could
// only be copied, but an extracted node lets its string be moved. The order is unspecified, so a
// caller that needs a stable one has to sort.
std::vector<std::string> collect_set_strings(TextSet&& set) {
  std::vector<std::string> out;
  out.reserve(set.size());
  while (!set.empty()) out.push_back(std::move(set.extract(set.begin()).value()));
  return out;
}

// A placeholder does not end the search; it only moves on to the next candidate. Within `images`
// each entry is tried in full before the next, so the first entry's "uri" wins over the second
// entry's "uri150".
std::optional<std::string> pick_cover_image(const json& release) {
  auto usable = [](const json* v) { return v && v->is_string() && is_usable_image(v->get_ref<const std::string&>()); };
  for (std::string_view key : {"thumb", "cover_image"})
    if (const json* v = json_member(release, key); usable(v)) return v->get<std::string>();
  const json* images = json_member(release, "images");
  if (!images || !images->is_array()) return std::nullopt;
  for (const auto& image : *images)
    for (std::string_view key : {"uri150", "uri"})
      if (const json* v = json_member(image, key); usable(v)) return v->get<std::string>();
  return std::nullopt;
}

bool is_placeholder_image(std::string_view address) {
  std::string_view trimmed = trim_unicode_whitespace(address);
  if (trimmed.empty()) return true;
  // The marks below are in lower case and are looked for anywhere in the address, so
  // "img/Spacer.GIF" matches "spacer.gif".
  std::string folded = ascii_lower(trimmed);
  static constexpr std::string_view kMarks[] = {"spacer.gif",    "placeholder",   "no-image",
                                                "no_image",      "image-missing", "image_missing",
                                                "default-release", "default_release"};
  for (std::string_view mark : kMarks)
    if (folded.find(mark) != std::string::npos) return true;
  return false;
}

DiscogsRelease release_json_to_row(const json& item, const json& release) {
  DiscogsRelease row;
  // Falls back to the item only when the release has no text under its key; an empty string in the
  // release is taken as it is.
  auto text_or = [&](std::string_view release_key, std::string_view item_key) {
    if (const std::string* s = text_member(release, release_key)) return *s;
    if (const std::string* s = text_member(item, item_key)) return *s;
    return std::string();
  };
  row.title = text_or("title", "title");
  row.artist = text_or("artists_sort", "artist");
  row.year = i64_member(release, "year");
  const json* community = json_member(release, "community");
  // Missing counts become 0, so `have` and `want` are set in every row made here although their
  // type allows absence.
  auto count = [&](std::string_view key) -> int64_t {
    if (!community) return 0;
    return i64_member(*community, key).value_or(0);
  };
  row.have = count("have");
  row.want = count("want");
  row.genres = json_string_list(json_member(release, "genres"));
  row.styles = json_string_list(json_member(release, "styles"));
  row.formats = collect_set_strings(formats_text(release));
  // The set's order may differ between runs or libraries. Sorting lets equal releases give equal
  // rows, both for operator== and in the written text.
  std::sort(row.formats.begin(), row.formats.end());
  if (const std::string* s = text_member(release, "country")) row.country = *s;
  const json* videos = json_member(release, "videos");
  row.has_youtube = videos && videos->is_array() && !videos->empty();
  auto for_sale = i64_member(release, "num_for_sale");
  // Tests for absence, not for zero: a release that says 0 keeps its 0, and only a missing or
  // unreadable number turns to the item.
  if (!for_sale) for_sale = i64_member(item, "num_for_sale");
  row.num_for_sale = for_sale.value_or(0);
  row.lowest_price = f64_member(release, "lowest_price");
  // Unlike the number for sale, a price found in neither place stays absent and is written as
  // null.
  if (!row.lowest_price) row.lowest_price = f64_member(item, "lowest_price");
  row.rating = community_rating_average(release);
  row.uri = text_or("uri", "uri");
  if (auto cover = pick_cover_image(release)) {
    // The item's own thumb is the last resort and has to pass the same placeholder test; otherwise
    // `thumb` stays empty.
    row.thumb = std::move(*cover);
  } else if (const std::string* s = text_member(item, "thumb"); s && is_usable_image(*s)) {
    row.thumb = *s;
  }
  // The two identifiers are read from the item alone, with no fallback to the release.
  row.listing_id = i64_member(item, "listing_id");
  row.release_id = i64_member(item, "release_id");
  if (const std::string* s = text_member(item, "condition")) row.condition = *s;
  row.version_count = i64_member(release, "version_count");
  row.unchanged = false;
  return row;
}

void write_discogs_release_json(const DiscogsRelease& r, std::string& out) {
  // Keys in byte order, as a JSON object of ours writes them; each key comes with the text
  // before its value, so that a row of thousands costs one append per key.
  auto text = [&](std::string_view k, const std::string& v) { out += k, write_string(v, out); };
  // A plain integer such as num_for_sale converts to an optional that holds a value, so it is
  // never written as null.
  auto integer = [&](std::string_view k, const std::optional<int64_t>& v) {
    out += k;
    if (v) write_int(*v, out);
    else out += "null";
  };
  auto list = [&](std::string_view k, const std::vector<std::string>& v) {
    out += k;
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      write_string(v[i], out);
    }
    out += ']';
  };
  auto boolean = [&](std::string_view k, bool v) { out += k, out += v ? "true" : "false"; };
  auto number = [&](std::string_view k, const std::optional<double>& v) {
    out += k;
    if (v && std::isfinite(*v)) write_double(*v, out);
    else out += "null";
  };
  // The first key carries the opening brace and each later one its leading comma. A new field
  // therefore goes in at its place in byte order by hand, and one placed before "artist" has to
  // take over the brace.
  text("{\"artist\":", r.artist);
  out += ",\"condition\":";
  if (r.condition) write_string(*r.condition, out);
  else out += "null";
  text(",\"country\":", r.country);
  list(",\"formats\":", r.formats);
  list(",\"genres\":", r.genres);
  boolean(",\"has_youtube\":", r.has_youtube);
  integer(",\"have\":", r.have);
  integer(",\"listing_id\":", r.listing_id);
  number(",\"lowest_price\":", r.lowest_price);
  integer(",\"num_for_sale\":", r.num_for_sale);
  number(",\"rating\":", r.rating);
  integer(",\"release_id\":", r.release_id);
  list(",\"styles\":", r.styles);
  text(",\"thumb\":", r.thumb);
  text(",\"title\":", r.title);
  boolean(",\"unchanged\":", r.unchanged);
  text(",\"uri\":", r.uri);
  integer(",\"version_count\":", r.version_count);
  integer(",\"want\":", r.want);
  integer(",\"year\":", r.year);
  out += '}';
}

json discogs_release_to_value(const DiscogsRelease& r) {
  // One definition of the row's form: the writer's, which the streamed events use directly.
  std::string text;
  write_discogs_release_json(r, text);
  auto value = parse_json(text);
  // Text that does not parse back, for whatever reason, gives a JSON null and no error.
  return value ? std::move(*value) : json(nullptr);
}

}  // namespace tovenal_desktop_lib::records
