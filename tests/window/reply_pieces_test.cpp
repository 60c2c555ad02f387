#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "window/reply_pieces.hpp"

using namespace tovenal_desktop_lib::shell;
using nlohmann::json;

namespace {

// The reply as the page puts it together: the first piece's value, with the elements of the
// other pieces appended to the array its path leads to.
json joined(const std::vector<std::string>& pieces) {
  json head = json::parse(pieces.at(0));
  json value = head.at("value");
  json* target = &value;
  for (const json& step : head.at("path")) target = &target->at(step.get<std::string>());
  for (size_t i = 1; i < pieces.size(); ++i)
    for (json& element : json::parse(pieces[i])) target->push_back(std::move(element));
  return value;
}

bool ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Elements with commas, brackets, braces, escaped quotes and characters of every UTF-8 length
// inside their strings, and arrays of their own.
json items(int n) {
  json out = json::array();
  for (int i = 0; i < n; ++i)
    out.push_back({{"title", "a, [b] {c} \"d\" \\ é€😀 " + std::to_string(i)}, {"styles", {"x", "y"}}, {"n", i}});
  return out;
}

}  // namespace

// Whatever the limit, the reply comes back the same from its pieces; the longest array goes in
// pieces of whole elements no longer than the limit (unless one element alone is), everything
// ASCII, and the rest of the reply in the first.
TEST(ReplyPieces, TheLongestArrayGoesInWholeElementsAndTheReplyComesBackTheSame) {
  const json cases[] = {
      {{"ok", {{"id", "s-1"}, {"label", "Búsqueda"}, {"items", items(300)}, {"counts", {1, 2, 3}}}}},
      {{"ok", items(300)}},
      {{"ok", {{"pages", json::array({items(2), items(300)})}}}},
      {{"ok", {{"clé é", items(300)}}}},
      {{"ok", "a long text alone " + std::string(20000, 'x')}},
      {{"ok", json::array()}},
      {{"error", "no"}},
  };
  for (const json& reply : cases) {
    const std::string text = reply.dump();
    for (size_t limit : {size_t(64), size_t(1000), size_t(5000), size_t(1) << 20}) {
      auto pieces = reply_pieces(text, limit);
      SCOPED_TRACE(text.substr(0, 80) + " at " + std::to_string(limit));
      EXPECT_EQ(joined(pieces), reply);
      for (size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_TRUE(ascii(pieces[i]));
        if (i > 0 && json::parse(pieces[i]).size() > 1) {
          EXPECT_LE(pieces[i].size(), limit);
        }
      }
    }
  }
  // The items of a saved search: cut at 1,000 bytes, in some thirty pieces, the first without them.
  auto pieces = reply_pieces(cases[0].dump(), 1000);
  EXPECT_GT(pieces.size(), 20u);
  EXPECT_EQ(json::parse(pieces[0]).at("path"), json::array({"ok", "items"}));
  EXPECT_EQ(json::parse(pieces[0]).at("value").at("ok").at("items"), json::array());
}

// What does not read as JSON, or is nested deeper than the reader goes, goes whole.
TEST(ReplyPieces, WhatDoesNotReadGoesWholeInOnePiece) {
  std::string deep = std::string(100, '[') + "1" + std::string(100, ']');
  for (const std::string& text : {std::string("{\"ok\":[1,2,3"), std::string("[1,2 3]"), deep}) {
    auto pieces = reply_pieces(text, 64);
    ASSERT_EQ(pieces.size(), 1u) << text.substr(0, 40);
    EXPECT_EQ(pieces[0], "{\"path\":[],\"value\":" + text + "}");
  }
}
