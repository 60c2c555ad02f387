/*
 * Works out the updater's key and endpoints, and compares dotted version numbers. Variables that
 * are unset, blank or not UTF-8 give way to the built-in values, while an endpoint that does not
 * parse makes the whole configuration absent. Nothing is cached, so each call looks the variables
 * up again.
 */
#include "updates/settings.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "config/app_config.hpp"
#include "net/url.hpp"
#include "records/text.hpp"

namespace tovenal_desktop_lib::updates {
namespace {

bool valid_utf8(std::string_view s) {
  // The smallest code point for each count of continuation bytes, used to refuse overlong forms:
  // C0 80 decodes to 0, below the 0x80 that two bytes require.
  static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) n = 0, cp = c;
    else if ((c >> 5) == 0x6) n = 1, cp = c & 0x1f;
    else if ((c >> 4) == 0xe) n = 2, cp = c & 0x0f;
    else if ((c >> 3) == 0x1e) n = 3, cp = c & 0x07;
    else return false;
    // The last continuation byte would be at i + n, so a sequence cut off by the end is refused
    // before any read past it.
    if (i + n >= s.size() && n > 0) return false;
    for (size_t k = 1; k <= n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 0x2) return false;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (d & 0x3f);
    }
    if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n + 1;
  }
  return true;
}

std::optional<std::string> valid_value(const char* v) {
  if (!v || !valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

// A part that is not a whole decimal number, or overflows 64 bits, counts as 0: "+5" gives 5,
// while "3-beta" and an empty part give 0. The digits are checked before the plus is dropped, so
// "+-5" is 0 and not -5.
int64_t version_part(std::string_view p) {
  std::string_view digits = p;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  // from_chars takes a minus but no plus sign.
  if (p[0] == '+') p.remove_prefix(1);
  int64_t v = 0;
  auto r = std::from_chars(p.data(), p.data() + p.size(), v);
  return r.ec == std::errc() && r.ptr == p.data() + p.size() ? v : 0;
}

// Always yields at least one part: an empty text gives {0}, and "1.2." gives {1, 2, 0}.
std::vector<int64_t> version_parts(std::string_view s) {
  std::vector<int64_t> parts;
  while (true) {
    size_t dot = s.find('.');
    parts.push_back(version_part(s.substr(0, dot)));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

std::optional<std::string> non_empty_trimmed(std::optional<std::string> value) {
  if (!value) return std::nullopt;
  std::string_view t = records::trim_unicode_whitespace(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<UpdaterSettings> updater_config_from(std::optional<std::string> pubkey_var,
                                                   std::optional<std::string> endpoints_var) {
  UpdaterSettings s;
  s.pubkey = non_empty_trimmed(std::move(pubkey_var)).value_or(config::kUpdaterPublicKey);
  std::string text = non_empty_trimmed(std::move(endpoints_var)).value_or(config::kUpdaterEndpoint);
  size_t start = 0;
  // With `start` equal to the size, after a trailing separator, the last piece is empty and is
  // passed over like any blank one. "a; ,b" therefore has two pieces to parse, "a" and "b".
  while (start <= text.size()) {
    size_t end = text.find_first_of(",;\n", start);
    if (end == std::string::npos) end = text.size();
    if (auto piece = non_empty_trimmed(text.substr(start, end - start))) {
      auto url = net::parse_absolute_url(*piece);
      if (!url) return std::nullopt;
      s.endpoints.push_back(*url);
    }
    start = end + 1;
  }
  return s;
}

std::optional<UpdaterSettings> updater_config(const config::VariableLookup& variable) {
  return updater_config_from(valid_value(variable(kPubkeyVariable)), valid_value(variable(kEndpointsVariable)));
}

// Parts are compared as numbers from the left, and missing ones count as 0: "1.10" is greater than
// "1.9", and "1.2" equals "1.2.0".
Order compare_versions(std::string_view left, std::string_view right) {
  auto l = version_parts(left), r = version_parts(right);
  for (size_t i = 0; i < std::max(l.size(), r.size()); ++i) {
    int64_t a = i < l.size() ? l[i] : 0, b = i < r.size() ? r[i] : 0;
    if (a != b) return a < b ? Order::Less : Order::Greater;
  }
  return Order::Equal;
}

}  // namespace tovenal_desktop_lib::updates
