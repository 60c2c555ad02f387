#pragma once
// Text forms in which filter and release values are compared.
#include <string>
#include <string_view>

namespace tovenal_desktop_lib::records {

// Trims leading and trailing characters with the Unicode White_Space property.
std::string_view trim_unicode_whitespace(std::string_view s);
inline bool is_blank(std::string_view s) { return trim_unicode_whitespace(s).empty(); }
// Full Unicode lower-casing, independent of the process locale.
std::string unicode_lower(std::string_view s);
// Trimmed and lower-cased: the form in which filter and release values meet.
std::string normalize_text(std::string_view s);
// ASCII-only lower-casing, for the comparisons that ask for it.
std::string ascii_lower(std::string_view s);
// CR, LF, NUL, DEL or another C0 control: text that must never reach an HTTP header, where a
// line break would let it forge further headers.
bool has_control_characters(std::string_view s);

}  // namespace tovenal_desktop_lib::records
