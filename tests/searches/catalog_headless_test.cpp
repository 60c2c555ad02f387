// One request's road, through the real program: the interface starts a catalogue search over
// the line protocol and receives its events. The program runs with a secret store of its own,
// so the catalogue entry of the shared test session is left alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <regex>

#include "support/catalog_db.hpp"
#include "support/headless.hpp"
#include "records/json.hpp"
#include "records/search_filters.hpp"
#include "sources/pg.hpp"

using namespace tovenal_desktop_lib;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> run_program(const std::vector<json>& calls) {
  std::string home = test_support::make_temp_dir("tovenal-catalog-e2e");
  std::vector<std::string> input;
  for (const auto& c : calls) input.push_back(records::serialize_json(c));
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
  EXPECT_EQ(records::serialize_json(events[14]["payload"]), R"({"found":6,"processed":6,"reason":"catalog_complete"})");
}

// The program's resident memory high-water mark, in KiB; 0 when it cannot be read.
long peak_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// The program itself among the descendants of `root` (the session runner around it).
pid_t program_below(pid_t root) {
  for (int tries = 0; tries < 100; ++tries) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec;
      if (fs::read_symlink(entry.path() / "exe", ec) != fs::path(TOVENAL_BINARY)) continue;
      // Walk up from the candidate: it must descend from `root`.
      for (pid_t p = std::stoi(name); p > 1;) {
        std::ifstream st("/proc/" + std::to_string(p) + "/stat");
        std::string text;
        std::getline(st, text);
        auto close = text.rfind(')');
        if (close == std::string::npos) break;
        std::istringstream rest(text.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == root) return std::stoi(name);
        p = parent;
      }
    }
    usleep(20'000);
  }
  return -1;
}

// A reader that stops reading makes the search wait: the program's memory stays near where it
// was while the output it would have written is many times larger, and once the reader reads
// again every row arrives, in order.
TEST(CatalogSearchHeadless, AStalledReaderMakesTheSearchWaitInsteadOfQueueing) {
  TOVENAL_NEED_PG();
  constexpr int kReleases = 20000;  // each row's line holds about 5 KB: some 100 MB in all
  std::ifstream schema(std::string(TOVENAL_SOURCE_DIR) + "/tests/fixtures/pg/schema.sql");
  std::ifstream indexes(std::string(TOVENAL_SOURCE_DIR) + "/sql/catalog_indexes.sql");
  test_support::ScratchDatabase db(
      "tovenal_stalled", {std::string(std::istreambuf_iterator<char>(schema), {}),
                          std::string(std::istreambuf_iterator<char>(indexes), {}),
                          "INSERT INTO catalog.releases (release_id, title, year) SELECT i, repeat('x', 4000) || i, "
                          "1990 FROM generate_series(1, " + std::to_string(kReleases) + ") i"});
  const std::string& dsn = db.dsn();
  std::string home = test_support::make_temp_dir("tovenal-stalled");
  {
    test_support::HeadlessProgram p({.env = {"HOME=" + home, "XDG_DATA_HOME=" + home}, .own_secret_store = true});
    p.send("save_catalog_dsn", {{"dsn", dsn}}, 1);
    ASSERT_EQ(p.reply(1), json({{"id", 1}, {"ok", nullptr}}));
    const pid_t program = program_below(p.pid());
    ASSERT_GT(program, 0);
    const long before = peak_rss_kib(program);
    records::SearchFilters f;
    f.year_start = f.year_end = 1990;
    p.send("start_catalog_search", {{"filters", records::search_filters_to_value(f)}, {"userId", "u"}}, 2);
    sleep(3);  // nothing is read meanwhile; unbounded, the whole output would be queued by now
    const long stalled = peak_rss_kib(program);
    // Bounded, it grows by the batches read ahead and the queue (more under a sanitizer).
    EXPECT_LT(stalled - before, 48 * 1024) << "KiB before " << before << ", while stalled " << stalled;

    std::string id = p.reply(2)["ok"];
    json done = p.until_done(id);
    EXPECT_EQ(records::serialize_json(done["payload"]),
              R"({"found":20000,"processed":20000,"reason":"catalog_complete"})");
    int64_t idx = 0;
    for (const auto& e : p.events)
      if (e["payload"]["event"] == "item") {
        ++idx;
        ASSERT_EQ(e["payload"]["payload"]["idx"], idx);
        ASSERT_EQ(e["payload"]["payload"]["card"]["title"], std::string(4000, 'x') + std::to_string(idx));
      }
    EXPECT_EQ(idx, kReleases);
  }
  fs::remove_all(home);
}

}  // namespace
