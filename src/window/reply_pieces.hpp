#pragma once
// A long reply cut so that the page can read it a piece at a time: the pieces hold whole values,
// each read in a short task of its own, where one text of many megabytes is one long reading.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovenal_desktop_lib::shell {

// `envelope` is a valid JSON text. Its longest array, when it is longer than `max_bytes`, goes in
// pieces of its whole elements, each at most `max_bytes` unless one element alone is longer,
// written as a JSON array; the first piece is {"path":P,"value":V}, V the envelope with that
// array left empty and P the keys that lead to it from the top. Without such an
// array the first piece is the only one, with the path []. Every piece is ASCII (see
// ascii_text); the elements, in order, are those of the array.
std::vector<std::string> reply_pieces(std::string_view envelope, size_t max_bytes);

}  // namespace tovenal_desktop_lib::shell
