#pragma once
// A linear look at a page's markup before the HTML parser builds it. The parser follows the
// browsers' tree rules, under which some small pages cost far more than their size: deep nesting
// is quadratic in time, and formatting elements left open are rebuilt in every later paragraph.
// The look follows those rules closely enough to count the nodes the parser would make and
// how deep they would go, and stops counting once either passes its limit.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovenal_desktop_lib::sources {

// Far above any real album page (a few thousand nodes, a few dozen levels), far below what
// costs the parser hundreds of MiB or seconds.
inline constexpr size_t kMaxHtmlNodes = 200'000;
inline constexpr size_t kMaxHtmlDepth = 512;

struct HtmlShape {
  size_t nodes = 0;      // elements (rebuilt formatting elements included), texts, comments, attributes
  size_t max_depth = 0;  // the deepest open-element stack
};

// The shape of the text, counted until a limit is passed.
HtmlShape html_shape(std::string_view text, size_t max_nodes = kMaxHtmlNodes,
                     size_t max_depth = kMaxHtmlDepth);
// Why the parser must not build this text (a Spanish sentence), or none.
std::optional<std::string> html_shape_refusal(std::string_view text);

}  // namespace tovenal_desktop_lib::sources
