#include "window/event_pieces.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tovenal_desktop_lib::shell {
namespace {

// An event as the window sends it: {"event":CHANNEL,"payload":{"search_id":ID,"event":KIND,
// "payload":PAYLOAD}}. Only a search's event written in that form is read; any other is
// `plain` and passes as it is.
struct SearchEventText {
  bool plain = true;
  std::string_view head;  // up to the kind: the channel and the search
  std::string_view kind, payload;
};

// Reads a JSON string without escapes at `at` (past its opening quote); npos when it has one.
size_t string_end(std::string_view s, size_t at) {
  size_t end = s.find('"', at);
  if (end == std::string_view::npos || s.substr(at, end - at).find('\\') != std::string_view::npos)
    return std::string_view::npos;
  return end;
}

SearchEventText read_event(std::string_view line) {
  SearchEventText e;
  constexpr std::string_view kOpen = "{\"event\":\"", kSearch = ",\"payload\":{\"search_id\":\"",
                             kKind = ",\"event\":\"", kPayload = ",\"payload\":", kClose = "}}";
  if (!line.starts_with(kOpen) || !line.ends_with(kClose)) return e;
  size_t at = string_end(line, kOpen.size());
  if (at == std::string_view::npos || line.substr(at + 1).substr(0, kSearch.size()) != kSearch) return e;
  at = string_end(line, at + 1 + kSearch.size());
  if (at == std::string_view::npos || line.substr(at + 1).substr(0, kKind.size()) != kKind) return e;
  size_t kind_at = at + 1 + kKind.size();
  at = string_end(line, kind_at);
  if (at == std::string_view::npos || line.substr(at + 1).substr(0, kPayload.size()) != kPayload) return e;
  e.plain = false;
  e.head = line.substr(0, kind_at);
  e.kind = line.substr(kind_at, at - kind_at);
  size_t payload_at = at + 1 + kPayload.size();
  e.payload = line.substr(payload_at, line.size() - kClose.size() - payload_at);
  return e;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The same text once every run of digits is taken as one.
bool same_but_numbers(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      while (i < a.size() && is_digit(a[i])) ++i;
      while (j < b.size() && is_digit(b[j])) ++j;
    } else if (a[i++] != b[j++]) {
      return false;
    }
  }
  return i == a.size() && j == b.size();
}

// Whether `later`, the next event after `earlier` that is not an item, supersedes it.
bool supersedes(const SearchEventText& later, const SearchEventText& earlier) {
  return !later.plain && later.kind == "status" && later.head == earlier.head &&
         same_but_numbers(later.payload, earlier.payload);
}

// Appends `text` (valid UTF-8 JSON) with every character beyond ASCII written as its \u
// escape, which JSON reads as the same character: the engine keeps an ASCII text in one byte a
// character where any other takes two, through the call and in every string read from it.
void append_ascii(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto escape = [&](uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
  };
  for (size_t i = 0; i < text.size();) {
    size_t plain = i;
    while (plain < text.size() && static_cast<unsigned char>(text[plain]) < 0x80) ++plain;
    out.append(text.data() + i, plain - i);
    if ((i = plain) >= text.size()) break;
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    uint32_t cp;
    size_t len;
    if (byte(0) >= 0xF0) cp = byte(0) & 0x07, len = 4;
    else if (byte(0) >= 0xE0) cp = byte(0) & 0x0F, len = 3;
    else cp = byte(0) & 0x1F, len = 2;
    len = std::min(len, text.size() - i);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (byte(k) & 0x3F);
    i += len;
    if (cp < 0x10000) {
      escape(cp);
    } else {
      cp -= 0x10000;
      escape(0xD800 + (cp >> 10));
      escape(0xDC00 + (cp & 0x3FF));
    }
  }
}

}  // namespace

std::string ascii_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_ascii(text, out);
  return out;
}

bool next_piece(std::string_view events, size_t& at, size_t max_bytes, std::string& piece) {
  if (at >= events.size()) return false;
  std::string_view rest = events.substr(at);
  // The last event that ends within the limit; an event longer than the limit goes alone.
  size_t end = rest.substr(0, std::min(rest.size(), max_bytes + 1)).rfind('\n');
  if (end == std::string_view::npos) end = rest.find('\n');
  if (end == std::string_view::npos) end = rest.size();
  std::string_view cut = rest.substr(0, end);
  at += end + 1;

  std::vector<std::string_view> lines;
  std::vector<SearchEventText> read;
  for (size_t b = 0; b <= cut.size();) {
    size_t e = std::min(cut.find('\n', b), cut.size());
    lines.push_back(cut.substr(b, e - b));
    read.push_back(read_event(lines.back()));
    b = e + 1;
  }
  piece.clear();
  piece.reserve(cut.size() + 2);
  piece += '[';
  // From the end: the next event that is not an item decides whether a status is kept.
  std::vector<bool> kept(lines.size(), true);
  const SearchEventText* next = nullptr;
  for (size_t i = lines.size(); i-- > 0;) {
    const SearchEventText& ev = read[i];
    if (!ev.plain && ev.kind == "item") continue;
    if (!ev.plain && ev.kind == "status" && next && supersedes(*next, ev)) kept[i] = false;
    next = &ev;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!kept[i]) continue;
    if (piece.size() > 1) piece += ',';
    append_ascii(lines[i], piece);
  }
  piece += ']';
  return true;
}

}  // namespace tovenal_desktop_lib::shell
