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
// The piece is ASCII: every other character is written as its \u escape.
//
// A search's status that the next of its statuses in the piece supersedes is left out: the
// page shows only the last one it has, and the catalogue sends one after every row. Superseded
// means that only items come between the two and that the later one says the same with other
// numbers (the same text once every run of digits is taken as one), so a status of another
// kind (a renewal of the session, a total that a later one lacks) always goes through.
bool next_piece(std::string_view events, size_t& at, size_t max_bytes, std::string& piece);

// `text` (valid UTF-8 JSON) with every character beyond ASCII written as its \u escape, which
// JSON reads as the same character: ASCII may be cut anywhere, and the engine keeps it in one
// byte a character.
std::string ascii_text(std::string_view text);

}  // namespace tovenal_desktop_lib::shell
