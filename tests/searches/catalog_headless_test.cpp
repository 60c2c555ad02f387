// One request's road, through the real program: the interface starts a catalogue search over
// the line protocol and receives its events. The program runs with a secret store of its own,
// so the catalogue entry of the shared test session is left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "support/catalog_db.hpp"
#include "support/headless.hpp"
#include "records/json.hpp"
#include "records/search_filters.hpp"

using namespace tovenal_desktop_lib;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> run_program(const std::vector<json>& calls) {
  std::string home = test_support::make_temp_dir("tovenal-catalog-e2e");
  std::vector<std::string> input;
  for (const auto& c : calls) input.push_back(records::to_json_text(c));
  auto run = test_support::run_headless(
      input, {.env = {"HOME=" + home, "XDG_DATA_HOME=" + home}, .own_secret_store = true});
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  fs::remove_all(home);
  return run.lines;
}

json call(int id, const std::string& cmd, json args) { return {{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}; }

TEST(CatalogSearchHeadless, StartsWithTheSavedConnectionStringAndStreamsTheMatches) {
  TOVENAL_NEED_PG();
  records::SearchFilters f;
  f.year_start = 1990;
  f.year_end = 1999;
  json filters = records::search_filters_to_value(f);
  auto lines = run_program({
      call(1, "start_catalog_search", {{"filters", filters}, {"userId", "u-1"}}),
      call(2, "save_catalog_dsn", {{"dsn", "  " + test_support::test_dsn() + "\t"}}),
      call(3, "start_catalog_search", {{"userId", "u-1"}}),
      call(4, "start_catalog_search", {{"filters", filters}, {"userId", "u-1"}}),
  });

  std::map<int, json> replies;
  std::map<int, std::string> reply_lines;
  std::vector<json> events;
  for (const auto& l : lines) {
    auto v = records::parse_json(l);
    ASSERT_TRUE(v) << l;
    if (v->contains("event")) {
      EXPECT_EQ((*v)["event"], "discogs-search");
      events.push_back((*v)["payload"]);
    } else {
      replies[(*v)["id"].get<int>()] = *v;
      reply_lines[(*v)["id"].get<int>()] = l;
    }
  }
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(reply_lines[1],
            R"({"id":1,"error":"No hay DSN local del catalogo. Ve a Settings y configura la conexion a discogs_catalog."})");
  EXPECT_EQ(reply_lines[2], R"({"id":2,"ok":null})");
  EXPECT_EQ(replies[3]["error"].get<std::string>().rfind("invalid args `filters` for command `start_catalog_search`", 0),
            0u);
  std::string id = replies[4]["ok"].get<std::string>();
  EXPECT_TRUE(std::regex_match(id, std::regex("catalog-search-[1-9][0-9]{12}"))) << id;

  // Only the started search sends events: two opening statuses, six item + status pairs, done.
  ASSERT_EQ(events.size(), 15u);
  std::vector<std::string> uris;
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["search_id"], id);
    std::string kind = i < 2 ? "status" : i == 14 ? "done" : (i % 2 == 0 ? "item" : "status");
    EXPECT_EQ(events[i]["event"], kind) << i;
    if (kind == "item") uris.push_back(events[i]["payload"]["card"]["uri"]);
  }
  EXPECT_EQ(events[0]["payload"]["message"], "Conectando con discogs_catalog...");
  EXPECT_EQ(uris, (std::vector<std::string>{"https://catalog.example/release/6", "https://catalog.example/release/7",
                                            "https://catalog.example/release/8", "https://catalog.example/release/9",
                                            "https://catalog.example/release/2", "https://catalog.example/release/18"}));
  EXPECT_EQ(records::to_json_text(events[14]["payload"]), R"({"found":6,"processed":6,"reason":"catalog_complete"})");
}

}  // namespace
