#pragma once
// A Bandcamp album or track page read into its release: meta tags, tag links, the band block,
// JSON-LD and the collectors data. Missing or malformed parts leave their fields alone.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/bandcamp_records.hpp"
#include "sources/html_doc.hpp"

namespace tovenal_desktop_lib::sources {

records::BandcampRelease parse_bandcamp_album_page(records::BandcampRelease release, std::string_view page,
                                                   const std::vector<std::string>& slugs);

// Selector helpers over a parsed page; a selector that does not parse matches nothing.
// The collapsed "content" of the first match, or empty.
std::string select_meta_content(const HtmlDoc& page, std::string_view selector);
// The text of the first match, or empty.
std::string select_first_text(const HtmlDoc& page, std::string_view selector);
// Texts of all matches, each kept in the case of its first occurrence.
std::vector<std::string> collect_unique_element_texts(const HtmlDoc& page, std::string_view selector,
                                                      std::set<std::string>& seen);
// The element's text unless it is empty or its lower-cased form is already in `seen`.
std::optional<std::string> keep_new_element_text(std::set<std::string>& seen, HtmlElement element);
// Pieces joined with a space and collapsed.
std::string element_text(HtmlElement element);

// The slugs, in order, that `tag_matches_text` accepts against the text.
std::vector<std::string> keep_contained_with_dash_fallback(const std::vector<std::string>& slugs,
                                                           std::string_view text);
// The slug occurs in the text, as it is or with its "-" read as spaces.
bool tag_matches_text(std::string_view slug, std::string_view text);

}  // namespace tovenal_desktop_lib::sources
