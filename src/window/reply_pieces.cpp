#include "window/reply_pieces.hpp"

#include "window/event_pieces.hpp"

namespace tovenal_desktop_lib::shell {
namespace {

constexpr size_t npos = std::string_view::npos;
// A reply nested deeper than this goes whole.
constexpr int kDeepest = 64;

struct LongestArray {
  size_t open = 0, close = 0;  // of its brackets
  std::vector<std::string> path;
};

// Past the string whose quote is at `i`.
size_t past_string(std::string_view s, size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') ++i;
    else if (s[i] == '"') return i + 1;
  }
  return s.size();
}

size_t past_blanks(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  return i;
}

// Past the value at `i`, noting the longest array on the way; npos for what does not read.
size_t scan(std::string_view s, size_t i, std::vector<std::string>& path, LongestArray& longest, int depth) {
  i = past_blanks(s, i);
  if (i >= s.size()) return npos;
  const char open = s[i];
  if (open == '"') return past_string(s, i);
  if (open != '{' && open != '[') {
    while (i < s.size() && s[i] != ',' && s[i] != ']' && s[i] != '}' && s[i] != ' ' && s[i] != '\n' && s[i] != '\r' &&
           s[i] != '\t')
      ++i;
    return i;
  }
  if (depth >= kDeepest) return npos;
  const size_t at = i;
  const char close = open == '{' ? '}' : ']';
  i = past_blanks(s, i + 1);
  for (size_t index = 0; i < s.size() && s[i] != close; ++index) {
    if (index > 0) {
      if (s[i] != ',') return npos;
      i = past_blanks(s, i + 1);
    }
    // Only keys lead to the longest array: one inside another array is shorter than that one.
    if (open == '{') {
      if (i >= s.size() || s[i] != '"') return npos;
      size_t key_end = past_string(s, i);
      path.emplace_back(s.substr(i, key_end - i));
      i = past_blanks(s, key_end);
      if (i >= s.size() || s[i] != ':') return npos;
      ++i;
    }
    i = scan(s, i, path, longest, depth + 1);
    if (open == '{') path.pop_back();
    if (i == npos) return npos;
    i = past_blanks(s, i);
  }
  if (i >= s.size()) return npos;
  if (open == '[' && i - at > longest.close - longest.open) longest = {at, i, path};
  return i + 1;
}

// The elements of the array between `open` and `close`, as they are written.
std::vector<std::string_view> elements(std::string_view s, size_t open, size_t close) {
  std::vector<std::string_view> out;
  int depth = 0;
  size_t start = open + 1;
  for (size_t i = start; i < close;) {
    char c = s[i];
    if (c == '"') {
      i = past_string(s, i);
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') --depth;
    else if (c == ',' && depth == 0) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
    ++i;
  }
  out.push_back(s.substr(start, close - start));
  return out;
}

}  // namespace

std::vector<std::string> reply_pieces(std::string_view envelope, size_t max_bytes) {
  LongestArray longest;
  std::vector<std::string> path;
  const bool read = scan(envelope, 0, path, longest, 0) != npos;
  const bool cut = read && longest.close > longest.open + 1 + max_bytes;
  std::string head = "{\"path\":[";
  if (cut)
    for (size_t i = 0; i < longest.path.size(); ++i) head += (i ? "," : "") + ascii_text(longest.path[i]);
  head += "],\"value\":";
  if (!cut) return {head + ascii_text(envelope) + "}"};
  head += ascii_text(envelope.substr(0, longest.open + 1));
  head += ascii_text(envelope.substr(longest.close));
  head += '}';
  std::vector<std::string> pieces{std::move(head)};
  std::string piece;
  for (std::string_view element : elements(envelope, longest.open, longest.close)) {
    std::string text = ascii_text(element);
    // With its comma and the closing bracket.
    if (!piece.empty() && piece.size() + text.size() + 2 > max_bytes) {
      pieces.push_back(std::move(piece += ']'));
      piece.clear();
    }
    piece += piece.empty() ? '[' : ',';
    piece += text;
  }
  pieces.push_back(std::move(piece += ']'));
  return pieces;
}

}  // namespace tovenal_desktop_lib::shell
