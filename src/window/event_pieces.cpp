#include "window/event_pieces.hpp"

#include <algorithm>

namespace tovenal_desktop_lib::shell {

bool next_piece(std::string_view events, size_t& at, size_t max_bytes, std::string& piece) {
  if (at >= events.size()) return false;
  std::string_view rest = events.substr(at);
  // The last event that ends within the limit; an event longer than the limit goes alone.
  size_t end = rest.substr(0, std::min(rest.size(), max_bytes + 1)).rfind('\n');
  if (end == std::string_view::npos) end = rest.find('\n');
  if (end == std::string_view::npos) end = rest.size();
  piece.clear();
  piece.reserve(end + 2);
  piece += '[';
  piece.append(rest.data(), end);
  std::replace(piece.begin() + 1, piece.end(), '\n', ',');
  piece += ']';
  at += end + 1;
  return true;
}

}  // namespace tovenal_desktop_lib::shell
