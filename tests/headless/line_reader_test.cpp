/*
 * Feeds LineReader from a string in memory, in pieces of a chosen size, and checks which lines
 * come out, so that the result is shown not to depend on where a read cuts the input.
 */
#include "headless/line_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tovenal_desktop_lib::shell {
namespace {

// What the reader makes of `input` delivered `chunk` bytes at a time: lines, "<long>" for each
// line over the limit.
std::vector<std::string> read_all(const std::string& input, size_t max_line, size_t chunk) {
  size_t at = 0;
  size_t largest_request = 0;
  LineReader reader(
      [&](char* buf, size_t n) -> long {
        largest_request = std::max(largest_request, n);
        // With 2 bytes left and a chunk of 3, k is 2; with nothing left it is 0, which tells the
        // reader that the input is over.
        size_t k = std::min({n, chunk, input.size() - at});
        std::memcpy(buf, input.data() + at, k);
        at += k;
        return static_cast<long>(k);
      },
      max_line);
  std::vector<std::string> out;
  std::string line;
  for (auto s = reader.next(line); s != LineReader::Status::end; s = reader.next(line))
    out.push_back(s == LineReader::Status::too_long ? "<long>" : line);
  return out;
}

TEST(LineReader, SplitsLinesAndSkipsOverlongOnesWhole) {
  using V = std::vector<std::string>;
  struct Case {
    std::string input;
    V lines;
  } cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\n\nlast", {"a", "", "last"}},
      {"12345678\n", {"12345678"}},              // exactly the limit
      {"123456789\nok\n", {"<long>", "ok"}},     // one byte over
      {std::string(100, 'x') + "\nok\n" + std::string(30, 'y'), {"<long>", "ok", "<long>"}},
      {"a\r\n", {"a\r"}},
  };
  // The limit is 8 bytes. A chunk of 1000 is longer than any input here, so only the reader's own
  // request size cuts it.
  for (const auto& c : cases)
    for (size_t chunk : {1u, 3u, 1000u}) EXPECT_EQ(read_all(c.input, 8, chunk), c.lines) << c.input << " / " << chunk;
}

}  // namespace
}  // namespace tovenal_desktop_lib::shell
