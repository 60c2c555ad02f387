#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "window/event_pieces.hpp"

using namespace tovenal_desktop_lib::shell;

namespace {

// Every piece of `events` cut at `max_bytes`, as the page reads them.
std::vector<nlohmann::json> pieces(const std::string& events, size_t max_bytes) {
  std::vector<nlohmann::json> out;
  std::string piece;
  for (size_t at = 0; next_piece(events, at, max_bytes, piece);) out.push_back(nlohmann::json::parse(piece));
  return out;
}

}  // namespace

// Cut anywhere, the pieces hold every event whole, once and in order, and none is longer than
// the limit unless it holds a single event longer than that.
TEST(EventPieces, KeepEveryEventWholeAndInOrderWhateverTheLimit) {
  std::string events;
  nlohmann::json all = nlohmann::json::array();
  for (int i = 0; i < 40; ++i) {
    // Commas, brackets and escaped newlines inside the events, and sizes that vary.
    nlohmann::json e = {{"event", "item"}, {"payload", {{"idx", i}, {"t", std::string(i * 7 % 50, ',') + "[\n]"}}}};
    events += e.dump() + "\n";
    all.push_back(e);
  }
  for (size_t max_bytes : {size_t(1), size_t(30), size_t(75), size_t(200), size_t(1000), events.size(), size_t(1) << 20}) {
    nlohmann::json joined = nlohmann::json::array();
    for (const auto& p : pieces(events, max_bytes)) {
      ASSERT_TRUE(p.is_array());
      ASSERT_FALSE(p.empty());
      if (p.size() > 1) {
        EXPECT_LE(p.dump().size() - 2, max_bytes) << p.dump();
      }
      for (const auto& e : p) joined.push_back(e);
    }
    EXPECT_EQ(joined, all) << "limit " << max_bytes;
  }
}

TEST(EventPieces, AnEventExactlyAtTheLimitFitsAndNothingLeftGivesNoPiece) {
  std::string events = "{\"a\":1}\n{\"b\":2}\n";  // two events of 7 bytes
  std::string piece;
  size_t at = 0;
  ASSERT_TRUE(next_piece(events, at, 15, piece));
  EXPECT_EQ(piece, "[{\"a\":1},{\"b\":2}]");
  EXPECT_FALSE(next_piece(events, at, 15, piece));
  at = 0;
  ASSERT_TRUE(next_piece(events, at, 14, piece));
  EXPECT_EQ(piece, "[{\"a\":1}]");
  EXPECT_FALSE(next_piece("", at = 0, 15, piece));
}
