/*
 * Overlays what an album or track page says onto a release that may already hold values from
 * elsewhere. The page's shape is checked first, then it is parsed once and the same document is
 * queried by every later step. The steps run in a fixed order, and a later one can overwrite an
 * earlier one: meta tags, tag links and band block, JSON-LD, credits, collectors data. Matching
 * against the searched slugs comes last because it needs the collected tags. The selector helpers
 * only read the document, while the apply functions write straight into the release.
 */
#include "sources/bandcamp_album_page.hpp"

#include <algorithm>
#include <charconv>

#include "records/text.hpp"
#include "sources/html_shape.hpp"

namespace tovenal_desktop_lib::sources {
namespace {

using records::BandcampRelease;
using records::collapse_whitespace;

// The whole text as a double (sign, digits, point, exponent, or inf/infinity/nan in any
// case), or none; no spaces around it.
std::optional<double> parse_whole_double(std::string_view s) {
  // The parenthesis test refuses the "nan(...)" form, which from_chars would otherwise accept.
  if (s.empty() || s.find('(') != std::string_view::npos) return std::nullopt;
  std::string_view body = s;
  // from_chars takes no leading plus, so it is cut off here; the check for a following minus keeps
  // "+-5" from being read as -5.
  if (body.front() == '+') {
    body.remove_prefix(1);
    if (!body.empty() && body.front() == '-') return std::nullopt;
  }
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  // The end pointer must reach the end of the text, so "7.50" gives 7.5 but "7.50 USD" gives none;
  // a number out of range for a double fails through the error code.
  if (r.ec != std::errc() || r.ptr != body.data() + body.size() || body.empty()) return std::nullopt;
  return v;
}

const json* member(const json& node, const char* key) {
  // Answering null for anything but an object lets callers chain lookups without checking types,
  // for instance when byArtist is a plain string.
  if (!node.is_object()) return nullptr;
  auto it = node.find(key);
  return it == node.end() ? nullptr : &*it;
}

void apply_json_ld_node(BandcampRelease& r, const json& node) {
  if (!node.is_object()) return;
  const json* date = member(node, "datePublished");
  // dateCreated is consulted only when datePublished is absent; a datePublished that is not a
  // string leaves date and year as they were.
  if (!date) date = member(node, "dateCreated");
  if (date && date->is_string()) {
    r.releaseDate = collapse_whitespace(date->get<std::string>());
    r.year = records::find_year_in_text(r.releaseDate);
  }
  if (const json* by = member(node, "byArtist"))
    if (const json* name = member(*by, "name"); name && name->is_string())
      r.artist = collapse_whitespace(name->get<std::string>());
  if (const json* offers = member(node, "offers")) {
    // Once offers is present the earlier price is dropped, so a missing or unreadable price ends
    // as none instead of an outdated value. The currency stays unless a new string replaces it.
    r.price.reset();
    if (const json* price = member(*offers, "price")) {
      if (price->is_number()) r.price = price->get<double>();
      else if (price->is_string()) r.price = parse_whole_double(price->get<std::string>());
    }
    if (const json* currency = member(*offers, "priceCurrency"); currency && currency->is_string())
      r.currency = currency->get<std::string>();
  }
  if (const json* track = member(node, "track"))
    if (const json* list = member(*track, "itemListElement"); list && list->is_array())
      r.trackCount = static_cast<int64_t>(list->size());
}

void apply_json_ld(BandcampRelease& r, const HtmlDoc& doc) {
  for (HtmlElement script : html_select(doc, "script[type='application/ld+json']")) {
    std::string text;
    // Pieces are joined with nothing between them, unlike in element_text, because an added space
    // could change a JSON string.
    for (const auto& piece : html_text_pieces(script)) text += piece;
    auto value = records::parse_json(text);
    // A script block that is not valid JSON is passed over, and the blocks after it still count.
    if (!value) continue;
    if (value->is_array()) {
      // Nodes are applied in page order, so when two of them give the same field the later one
      // wins.
      for (const auto& node : *value) apply_json_ld_node(r, node);
    } else {
      apply_json_ld_node(r, *value);
    }
  }
}

void apply_collectors(BandcampRelease& r, const HtmlDoc& doc) {
  auto blobs = html_select(doc, "#collectors-data[data-blob]");
  if (blobs.empty()) return;
  auto text = html_attribute(blobs.front(), "data-blob");
  if (!text) return;
  auto blob = records::parse_json(*text);
  if (!blob) return;
  const json* thumbs = member(*blob, "thumbs");
  // Data that parses but has no thumbs array counts as 0 supporters; the early returns above leave
  // the count and its type untouched. With 80 thumbs and more_thumbs_available true, the result is
  // 80 marked as a lower bound.
  r.supportersCount = thumbs && thumbs->is_array() ? static_cast<int64_t>(thumbs->size()) : 0;
  const json* more = member(*blob, "more_thumbs_available");
  r.supportersCountType = more && more->is_boolean() && more->get<bool>() ? "visible_lower_bound"
                                                                          : "public_collectors_exact";
}

bool starts_with_https(std::string_view s) {
  return s.size() >= 8 && records::ascii_lower(s.substr(0, 8)) == "https://";
}

}  // namespace

std::string element_text(HtmlElement element) {
  std::string joined;
  for (const auto& piece : html_text_pieces(element)) {
    // The space keeps the words of neighbouring nodes apart; doubled spaces that result are
    // collapsed at the end.
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  return collapse_whitespace(joined);
}

std::string select_meta_content(const HtmlDoc& page, std::string_view selector) {
  auto found = html_select(page, selector);
  if (found.empty()) return {};
  return collapse_whitespace(html_attribute(found.front(), "content").value_or(""));
}

std::string select_first_text(const HtmlDoc& page, std::string_view selector) {
  auto found = html_select(page, selector);
  return found.empty() ? std::string() : element_text(found.front());
}

std::optional<std::string> keep_new_element_text(std::set<std::string>& seen, HtmlElement element) {
  std::string text = element_text(element);
  if (text.empty()) return std::nullopt;
  // One insert both tests and records the lower-cased form: after "Ambient", a later "ambient" is
  // dropped, and the first spelling is the one returned.
  if (!seen.insert(records::unicode_lower(text)).second) return std::nullopt;
  return text;
}

std::vector<std::string> collect_unique_element_texts(const HtmlDoc& page, std::string_view selector,
                                                      std::set<std::string>& seen) {
  std::vector<std::string> out;
  for (HtmlElement e : html_select(page, selector))
    if (auto text = keep_new_element_text(seen, e)) out.push_back(std::move(*text));
  return out;
}

bool tag_matches_text(std::string_view slug, std::string_view text) {
  // This is a plain substring test, so "rock" also matches "post rock"; "drum-and-bass" matches
  // "drum and bass" through the second test.
  if (text.find(slug) != std::string_view::npos) return true;
  std::string spaced(slug);
  std::replace(spaced.begin(), spaced.end(), '-', ' ');
  return text.find(spaced) != std::string_view::npos;
}

std::vector<std::string> keep_contained_with_dash_fallback(const std::vector<std::string>& slugs,
                                                           std::string_view text) {
  std::vector<std::string> out;
  for (const auto& s : slugs)
    if (tag_matches_text(s, text)) out.push_back(s);
  return out;
}

BandcampRelease parse_bandcamp_album_page(BandcampRelease r, std::string_view page,
                                          const std::vector<std::string>& slugs) {
  // A page shaped to make the parser build far more than it holds is not read at all.
  if (auto refusal = html_shape_refusal(page)) {
    r.error = "No se pudo leer la pagina del release: " + *refusal + ".";
    return r;
  }
  HtmlDoc doc = parse_html(page);

  if (std::string og = select_meta_content(doc, "meta[property='og:title']"); !og.empty()) {
    constexpr std::string_view by = ", by ";
    // Searching from the end splits at the last separator: "Stand, by Me, by Ana" gives the title
    // "Stand, by Me" and the artist "Ana".
    if (size_t at = og.rfind(by); at != std::string::npos) {
      r.title = collapse_whitespace(og.substr(0, at));
      // The artist from the meta tag only fills a gap, whereas a byArtist name in the JSON-LD
      // replaces whatever is there.
      if (r.artist.empty()) r.artist = collapse_whitespace(og.substr(at + by.size()));
    } else {
      r.title = og;
    }
  }
  // Only a secure address may replace the cover the interface loads.
  if (std::string image = select_meta_content(doc, "meta[property='og:image']");
      !image.empty() && starts_with_https(image))
    r.thumb = image;
  if (std::string d = select_meta_content(doc, "meta[property='og:description']"); !d.empty()) r.description = d;

  std::set<std::string> seen;
  r.tags = collect_unique_element_texts(doc, "a.tag, .tralbum-tags a, a[href*='/tag/']", seen);
  if (std::string loc = select_first_text(doc, "#band-name-location .location, .location"); !loc.empty())
    r.location = loc;
  // Assigned without an emptiness check, unlike the location, so a page with no match leaves the
  // label empty.
  r.label = select_first_text(doc, "#band-name-location .title, #band-name-location .band-name");

  apply_json_ld(r, doc);
  // The credits are a last resort, read only if neither the incoming release nor the JSON-LD gave
  // a year.
  if (!r.year) r.year = records::find_year_in_text(select_first_text(doc, ".tralbum-credits"));
  apply_collectors(r, doc);

  std::string tag_text;
  for (const auto& t : r.tags) {
    if (!tag_text.empty()) tag_text += ' ';
    // Only the tags are lowered, not the slugs, so a slug must already be in lower case to match.
    tag_text += records::unicode_lower(t);
  }
  r.matchedTags = keep_contained_with_dash_fallback(slugs, tag_text);
  return r;
}

}  // namespace tovenal_desktop_lib::sources
