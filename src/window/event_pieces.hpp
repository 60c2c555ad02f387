#pragma once
// The events on their way to the page, cut into pieces small enough that the page takes each
// in one short task, however many the searches emit at once.
#include <cstddef>
#include <string>
#include <string_view>

namespace tovenal_desktop_lib::shell {

// The most a piece holds, unless one event alone is longer.
inline constexpr size_t kPieceBytes = size_t(256) << 10;

// `events` holds event texts, each followed by a newline (no event text holds one). Writes the
// next whole events from `at` on, together at most `max_bytes` of text unless the first alone
// is longer, into `piece` as one JSON array, and moves `at` past them. False when none is left.
bool next_piece(std::string_view events, size_t& at, size_t max_bytes, std::string& piece);

}  // namespace tovenal_desktop_lib::shell
