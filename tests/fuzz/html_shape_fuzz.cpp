// The look at a page against what the HTML parser builds of it: the look must never count
// much less (a small slack for the elements the parser adds, html, head and body among them),
// or a page could pass its limits and still cost the parser far more than they allow.
#include <cstdint>
#include <string>
#include <string_view>

#include "../support/parsed_html_shape.hpp"
#include "fuzz_check.hpp"
#include "platform/utf8.hpp"

using namespace tovenal_desktop_lib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4000) return 0;  // small pages find the rules; large ones only take longer
  std::string page;
  platform::append_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size), page);
  sources::HtmlShape look = sources::html_shape(page, SIZE_MAX, SIZE_MAX);
  sources::HtmlShape real = test_support::parsed_shape(page);
  if (look.max_depth + 4 < real.max_depth || look.nodes + 8 < real.nodes)
    fuzz::broken("the look counts less than the parser builds", page);
  return 0;
}
