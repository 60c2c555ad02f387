#include <gtest/gtest.h>

#include <algorithm>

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
    // Commas, brackets, escaped newlines and characters of every UTF-8 length inside the
    // events, and sizes that vary.
    nlohmann::json e = {{"event", "item"},
                        {"payload", {{"idx", i}, {"t", std::string(i * 7 % 50, ',') + "[\n] é · 日本 🎵"}}}};
    events += e.dump() + "\n";
    all.push_back(e);
  }
  for (size_t max_bytes : {size_t(1), size_t(30), size_t(75), size_t(200), size_t(1000), events.size(), size_t(1) << 20}) {
    nlohmann::json joined = nlohmann::json::array();
    std::string piece;
    for (size_t at = 0; next_piece(events, at, max_bytes, piece);)
      ASSERT_TRUE(std::all_of(piece.begin(), piece.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
          << piece;
    for (const auto& p : pieces(events, max_bytes)) {
      ASSERT_TRUE(p.is_array());
      ASSERT_FALSE(p.empty());
      if (p.size() > 1) {
        size_t text = 0;
        for (const auto& e : p) text += e.dump().size() + 1;
        EXPECT_LE(text - 1, max_bytes) << p.dump();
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

namespace {

using nlohmann::json;

// A search's event as the searches write it and the window sends it: the search id first.
std::string search_event(const std::string& search, const std::string& kind, const json& payload,
                         const std::string& channel = "discogs-search") {
  return R"({"event":)" + json(channel).dump() + R"(,"payload":{"search_id":)" + json(search).dump() +
         R"(,"event":)" + json(kind).dump() + R"(,"payload":)" + payload.dump() + "}}";
}

json catalogue_status(int found) {
  return {{"found", found}, {"message", "Catalogo local · lote 1 · encontrados " + std::to_string(found)},
          {"page", 1}, {"processed", found}, {"total_pages", 0}};
}

// The events of `stream` as the page reads them, every piece joined.
json delivered(const std::vector<std::string>& stream, size_t max_bytes) {
  std::string events;
  for (const auto& e : stream) events += e + "\n";
  json all = json::array();
  for (const auto& p : pieces(events, max_bytes))
    for (const auto& e : p) all.push_back(e);
  return all;
}

}  // namespace

// A catalogue stream (a status after every row): in one piece only the last status is left
// before the end; cut into pieces, each piece keeps its own last status. Items and the end come
// whole and in order either way.
TEST(EventPieces, AStatusSupersededWithinThePieceIsLeftOut) {
  std::vector<std::string> stream{search_event("c-1", "status", {{"found", 0}, {"message", "Conectando..."}})};
  for (int i = 1; i <= 50; ++i) {
    stream.push_back(search_event("c-1", "item", {{"card", {{"title", "Release " + std::to_string(i)}}}, {"idx", i}}));
    stream.push_back(search_event("c-1", "status", catalogue_status(i)));
  }
  stream.push_back(search_event("c-1", "done", {{"found", 50}, {"reason", "tope_resultados"}}));

  auto read = [&](size_t i) { return json::parse(stream[i]); };
  json expected = json::array({read(0)});
  for (int i = 1; i <= 50; ++i) expected.push_back(read(2 * i - 1));
  expected.push_back(read(100));
  expected.push_back(read(101));
  EXPECT_EQ(delivered(stream, size_t(1) << 20), expected);

  for (size_t max_bytes : {size_t(300), size_t(1000), size_t(4000)}) {
    json got = delivered(stream, max_bytes);
    json items = json::array(), statuses = json::array();
    for (const auto& e : got) (e["payload"]["event"] == "item" ? items : statuses).push_back(e);
    json want_items = json::array();
    for (int i = 1; i <= 50; ++i) want_items.push_back(read(2 * i - 1));
    EXPECT_EQ(items, want_items) << max_bytes;
    EXPECT_EQ(got.back(), read(101)) << max_bytes;
    EXPECT_EQ(got[got.size() - 2], read(100)) << "the last status before the end, limit " << max_bytes;
    EXPECT_GT(statuses.size(), 3u) << "each piece keeps its last status, limit " << max_bytes;
  }
}

// Statuses that the next one does not supersede go through, each in its place.
TEST(EventPieces, AStatusOfAnotherKindOrAnotherSearchIsKept) {
  json renewal = {{"found", 3}, {"message", "Renovando la sesion sin detener la busqueda..."}, {"page", 2},
                  {"processed", 3}, {"total_pages", 0}};
  json with_total = catalogue_status(3);
  with_total["total_items"] = 100;
  struct Case {
    const char* what;
    std::vector<std::string> stream;
  } cases[] = {
      {"a renewal of the session, then a status of the usual form",
       {search_event("r", "status", renewal), search_event("r", "item", {{"idx", 4}}),
        search_event("r", "status", catalogue_status(4))}},
      {"a total that the later status lacks",
       {search_event("r", "status", with_total), search_event("r", "status", catalogue_status(4))}},
      {"another search's status",
       {search_event("a", "status", catalogue_status(1)), search_event("b", "status", catalogue_status(2))}},
      {"the same search on another channel",
       {search_event("a", "status", catalogue_status(1)),
        search_event("a", "status", catalogue_status(2), "bandcamp-search")}},
      {"an event of another kind in between",
       {search_event("a", "status", catalogue_status(1)), search_event("a", "skipped", {{"id", 7}}),
        search_event("a", "status", catalogue_status(2))}},
      {"an event of another form in between",
       {search_event("a", "status", catalogue_status(1)), R"({"event":"other","payload":1})",
        search_event("a", "status", catalogue_status(2))}},
      {"a search id that needs escapes",
       {search_event("a\"b", "status", catalogue_status(1)), search_event("a\"b", "status", catalogue_status(2))}},
      {"a number of another form",
       {search_event("a", "status", {{"rate", 1.5}}), search_event("a", "status", {{"rate", 2}})}},
  };
  for (const auto& c : cases) {
    json all = json::array();
    for (const auto& e : c.stream) all.push_back(json::parse(e));
    EXPECT_EQ(delivered(c.stream, size_t(1) << 20), all) << c.what;
  }
}
