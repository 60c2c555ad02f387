#pragma once
// An HTML document parsed leniently, as browsers do, with CSS selector matching over it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovenal_desktop_lib::sources {

struct HtmlDocImpl;
struct HtmlDoc {
  std::shared_ptr<HtmlDocImpl> impl;  // null when the text could not be parsed at all
};

// An element of a document; valid while its document lives.
struct HtmlElement {
  void* node = nullptr;
};

HtmlDoc parse_html(std::string_view text);

// The elements that match, in document order, each once. A selector that does not parse
// matches nothing.
std::vector<HtmlElement> html_select(const HtmlDoc& doc, std::string_view selector);
std::optional<std::string> html_attribute(HtmlElement e, std::string_view name);
// The element's descendant text pieces, in document order.
std::vector<std::string> html_text_pieces(HtmlElement e);

}  // namespace tovenal_desktop_lib::sources
