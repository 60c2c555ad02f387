#pragma once
// UTF-8 well-formedness, the one scanner behind the secret store's limits, the JSON writer and
// the excerpts that error texts quote.
#include <cstddef>
#include <string>
#include <string_view>

namespace tovenal_desktop_lib::platform {

// The sequence that starts at s[i]: its length in bytes and whether it is well-formed. An
// ill-formed one spans its maximal subpart (at least one byte), the unit that one U+FFFD
// replaces.
struct Utf8Step {
  size_t length;
  bool valid;
};
Utf8Step utf8_step(std::string_view s, size_t i);

// Appends `s` with every ill-formed sequence replaced by U+FFFD.
void append_valid_utf8(std::string_view s, std::string& out);

// At most `max_bytes` of `s`, cut before a whole character, with "..." added when cut.
std::string excerpt(std::string_view s, size_t max_bytes);

}  // namespace tovenal_desktop_lib::platform
