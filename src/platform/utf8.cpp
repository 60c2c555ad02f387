/*
 * Classifies one UTF-8 sequence at a time from its lead byte; replacing bad bytes and cutting
 * excerpts both advance by that same step.
 */
#include "platform/utf8.hpp"

namespace tovenal_desktop_lib::platform {

Utf8Step utf8_step(std::string_view s, size_t i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {1, true};
  unsigned char lo = 0x80, hi = 0xBF;
  size_t len = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    // The second byte's range bars overlong forms: E0 80 80 fails at k = 1, so only E0 is
    // consumed.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return {k, false};
    unsigned char c = static_cast<unsigned char>(s[i + k]);
    bool ok = k == 1 ? (c >= lo && c <= hi) : (c & 0xC0) == 0x80;
    if (!ok) return {k, false};
  }
  return {len, true};
}

void append_valid_utf8(std::string_view s, std::string& out) {
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    Utf8Step st{0, true};
    while (i < s.size() && (st = utf8_step(s, i)).valid) i += st.length;
    out.append(s, start, i - start);
    // Short of the end, st holds the invalid step that stopped the scan.
    if (i < s.size()) {
      out += "\xEF\xBF\xBD";
      i += st.length;
    }
  }
}

std::string excerpt(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return std::string(s);
  size_t end = 0;
  while (end < s.size()) {
    size_t len = utf8_step(s, end).length;
    // With max_bytes 4, "abcé" stops at 3 because 3 + 2 exceeds 4; the dots come on top.
    if (end + len > max_bytes) break;
    end += len;
  }
  return std::string(s.substr(0, end)) + "...";
}

}  // namespace tovenal_desktop_lib::platform
