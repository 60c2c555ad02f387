#include "records/text.hpp"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>

namespace tovenal_desktop_lib::records {
namespace {

// The White_Space characters below 128: tab, line feed, vertical tab, form feed, carriage
// return and space.
inline bool ascii_white_space(uint8_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }

bool all_ascii(std::string_view s) {
  unsigned char any = 0;
  for (unsigned char c : s) any |= c;
  return any < 0x80;
}

// One case map per thread: opening one costs far more than lowering a short text. The root
// locale ("") keeps "I" -> "i" whatever the process locale says.
UCaseMap* root_case_map() {
  struct Closer {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
  };
  thread_local std::unique_ptr<UCaseMap, Closer> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) m = nullptr;
    return std::unique_ptr<UCaseMap, Closer>(m);
  }();
  return map.get();
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t len = static_cast<int32_t>(s.size());
  int32_t start = 0;
  while (start < len) {
    if (p[start] < 0x80) {
      if (!ascii_white_space(p[start])) break;
      ++start;
      continue;
    }
    int32_t i = start;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = i;
  }
  int32_t end = len;
  while (end > start) {
    if (p[end - 1] < 0x80) {
      if (!ascii_white_space(p[end - 1])) break;
      --end;
      continue;
    }
    int32_t i = end;
    UChar32 c;
    U8_PREV(p, start, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return s.substr(start, end - start);
}

std::string unicode_lower(std::string_view s) {
  if (s.empty()) return {};
  // Below 128 the full mapping is exactly A-Z -> a-z.
  if (all_ascii(s)) return ascii_lower(s);
  UCaseMap* map = root_case_map();
  if (map == nullptr) return ascii_lower(s);
  UErrorCode status = U_ZERO_ERROR;
  std::string out(s.size() + 16, '\0');
  int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), s.data(),
                                   static_cast<int32_t>(s.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<size_t>(n), '\0');
    n = ucasemap_utf8ToLower(map, out.data(), n, s.data(), static_cast<int32_t>(s.size()), &status);
  }
  if (U_FAILURE(status)) return ascii_lower(s);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string normalize_text(std::string_view s) { return unicode_lower(trim_unicode_whitespace(s)); }

bool has_control_characters(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s.size(), '\0');
  // Branch-free so that the loop vectorises: these texts are lowered by the million.
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    out[i] = static_cast<char>(c | (static_cast<unsigned char>(c - 'A') < 26 ? 0x20 : 0));
  }
  return out;
}

}  // namespace tovenal_desktop_lib::records
