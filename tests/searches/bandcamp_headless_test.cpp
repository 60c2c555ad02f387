// The Bandcamp search through the whole program, killed outright and resumed: nothing that was
// discovered may be lost, stored twice or sent twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "support/fake_server.hpp"
#include "support/headless.hpp"

using namespace tovenal_desktop_lib;
using test_support::FakeServer;

namespace {

constexpr const char* kUser = "user-1";
// Must be a multiple of six, because the pages are filled six at a time and a last partial page
// would name releases beyond this number.
constexpr int kReleases = 60;

json tags(std::vector<std::string> t) { return {{"tags", t}}; }

// The whole program, killed outright in the middle of the detail phase and started again: the
// resumed run sends exactly the releases that the first did not, and the cache ends with all.
TEST(BandcampSearchHeadless, KilledDuringDetailsThenResumedLosesAndRepeatsNothing) {
  std::string dir = test_support::make_temp_dir("tovenal-bandcamp-e2e");
  // The file does not exist yet. Until it does, the fake holds back the pages of albums 5 to 12,
  // so just four releases can be finished in the first run.
  std::string hold = dir + "/go";
  json scenario = {{"generate", {{"count", 12}, {"per_page", 60}, {"result_count", 12}}}};
  for (int i = 5; i <= 12; ++i) scenario["albums"]["/album/a-" + std::to_string(i)] = {{"hold_file", hold}};
  FakeServer fake("fake_bandcamp.py", scenario);
  // Both runs get the same data folder, which is how the second finds what the first stored.
  std::vector<std::string> env = {"TOVENAL_BANDCAMP_URL=" + fake.base(), "TOVENAL_TEST_PAUSE_LOG=" + dir + "/pauses",
                                  "XDG_DATA_HOME=" + dir + "/data"};
  // Collects the addresses of the items sent for one search, in order of arrival and with repeats
  // kept, since a repeat is what the test looks for.
  auto items_of = [](const std::vector<json>& events, const std::string& search_id) {
    std::vector<std::string> out;
    for (const auto& e : events) {
      EXPECT_EQ(e["event"], "bandcamp-search");
      if (e["payload"]["search_id"] == search_id && e["payload"]["event"] == "item")
        out.push_back(e["payload"]["payload"]["item"]["uri"]);
    }
    return out;
  };

  std::vector<std::string> first;
  {
    test_support::HeadlessProgram program({env});
    program.send("start_bandcamp_search", {{"userId", kUser}, {"filters", tags({"ambient"})}}, 1);
    json started = program.reply(1);
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    std::string id = started["ok"];
    // Four is the most that can arrive while the other pages are held; waiting for a fifth would
    // never end.
    while (items_of(program.events, id).size() < 4) {
      json line = program.next();
      if (line.contains("event")) program.events.push_back(line);
    }
    first = items_of(program.events, id);
  }  // SIGKILL: four pages are still held by the fake

  // Written only after the kill, so none of the held pages can reach the first run.
  std::ofstream(hold) << "go";
  test_support::HeadlessProgram program({env});
  // The id answered by a start marks the events of that run, while resuming and loading need the
  // id of the saved search, so it is looked up here.
  program.send("find_running_saved_search", {{"userId", kUser}, {"source", "bandcamp"}}, 1);
  json running = program.reply(1);
  ASSERT_TRUE(running["ok"].is_string()) << running.dump();
  program.send("start_bandcamp_search",
               {{"userId", kUser}, {"filters", tags({"ambient"})}, {"resumeSearchId", running["ok"]}}, 2);
  json started = program.reply(2);
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  json done = program.until_done(started["ok"]);
  EXPECT_EQ(done["payload"]["reason"], "complete");
  // The count covers both runs: all 12, although the resumed run sent only those that the first
  // had not.
  EXPECT_EQ(done["payload"]["processed"], 12);
  EXPECT_EQ(done["payload"]["pending"], 0);
  std::vector<std::string> second = items_of(program.events, started["ok"]);
  program.send("load_saved_search", {{"searchId", running["ok"]}, {"userId", kUser}}, 3);
  json loaded = program.reply(3);
  EXPECT_EQ(program.finish(), 0);

  // The multiset keeps repeats. Twelve entries that are also twelve distinct ones mean that
  // nothing was sent twice, and equality with the stored set means that nothing was lost.
  std::multiset<std::string> sent(first.begin(), first.end());
  sent.insert(second.begin(), second.end());
  std::set<std::string> stored;
  for (const auto& item : loaded["ok"]["items"]) stored.insert(item["uri"].get<std::string>());
  EXPECT_EQ(sent.size(), 12u);
  EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), 12u);
  EXPECT_EQ(stored, std::set<std::string>(sent.begin(), sent.end()));
  EXPECT_EQ(loaded["ok"]["status"], "completed");
  std::filesystem::remove_all(dir);
}

// Through a flaky Bandcamp: the fake goes down and comes back in windows, and the program is
// killed at seeded points and resumed until the search completes.
TEST(BandcampSearchHeadless, OutagesAndKillsLoseAndRepeatNothing) {
  // The fixed seed repeats the sequence of random draws, though how requests and events interleave
  // can still differ between runs.
  std::mt19937 rng(20261216);
  auto chance = [&](int percent) { return std::uniform_int_distribution<int>(1, 100)(rng) <= percent; };
  std::string dir = test_support::make_temp_dir("tovenal-bandcamp-outage");
  // Pages of six; the fourth only repeats the third, as overlapping pages do.
  std::vector<json> chunks;
  for (int i = 0; i < kReleases; i += 6) {
    json chunk = json::array();
    for (int k = i + 1; k <= i + 6; ++k) chunk.push_back("a-" + std::to_string(k));
    chunks.push_back(chunk);
  }
  // Ten pages become eleven, listing 66 results for 60 releases, so six of them are discovered
  // twice and must still be stored once.
  chunks.insert(chunks.begin() + 3, chunks[2]);
  json pages = json::array();
  for (size_t i = 0; i < chunks.size(); ++i) {
    // Each cursor names the next page: the first page gives "c2", the tenth "c11", and the
    // eleventh gives null to end the discovery.
    json cursor = i + 1 < chunks.size() ? json("c" + std::to_string(i + 2)) : json(nullptr);
    pages.push_back({{"results", chunks[i]}, {"result_count", kReleases}, {"cursor", cursor}});
  }
  FakeServer fake("fake_bandcamp.py", {{"pages", pages}});
  std::vector<std::string> env = {"TOVENAL_BANDCAMP_URL=" + fake.base(), "TOVENAL_TEST_PAUSE_LOG=" + dir + "/pauses",
                                  "XDG_DATA_HOME=" + dir + "/data"};
  json filters = tags({"ambient"});

  std::string saved_id;
  std::multiset<std::string> sent;
  std::string last_reason;
  int window = 0;
  // A run that is killed or ends for another reason is followed by one that resumes the same saved
  // search.
  for (int run = 0; run < 40 && last_reason != "complete"; ++run) {
    // The last runs go undisturbed, so the search always gets to its end.
    bool rough = run < 10;
    test_support::HeadlessProgram program({env});
    json args = {{"userId", kUser}, {"filters", filters}};
    if (!saved_id.empty()) args["resumeSearchId"] = saved_id;
    program.send("start_bandcamp_search", args, 1);
    json started = program.reply(1);
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    std::string search_id = started["ok"];
    if (saved_id.empty()) {
      program.send("find_running_saved_search", {{"userId", kUser}, {"source", "bandcamp"}}, 2);
      json running = program.reply(2);
      ASSERT_TRUE(running["ok"].is_string()) << running.dump();
      saved_id = running["ok"];
    }
    // Counts output lines of any kind, not just items. -1 is never reached by a counter that
    // starts at 0, so such a run is not killed.
    int kill_after = rough && chance(90) ? std::uniform_int_distribution<int>(1, 30)(rng) : -1;
    last_reason.clear();
    for (int seen = 0; last_reason.empty(); ++seen) {
      if (seen == kill_after) break;  // SIGKILL when `program` goes
      // Drawn before each line is read, so an outage can begin at any stage of the search.
      if (rough && chance(6)) {
        // Down for the next few requests: refused with 503, or the connection dropped.
        json rule = {{"prefix", "/"}, {"times", std::uniform_int_distribution<int>(1, 6)(rng)},
                     {"id", "w" + std::to_string(++window)}};
        if (chance(50)) rule["status"] = 503;
        else rule["close"] = true;
        fake.set_control(json::array({rule}));
      }
      json line = program.next();
      if (!line.contains("event")) continue;
      const json& e = line["payload"];
      // Only events of the current run count, as each start answers with an id of its own.
      if (e["search_id"] != search_id) continue;
      if (e["event"] == "item") sent.insert(e["payload"]["item"]["uri"].get<std::string>());
      if (e["event"] == "done") last_reason = e["payload"]["reason"];
    }
    // Lifts what is left of an outage, so that it does not reach into the next run.
    fake.set_control(json::array());
  }
  ASSERT_EQ(last_reason, "complete");

  // A new process loads the search, so the result comes from disk and not from the memory of the
  // run that completed it.
  test_support::HeadlessProgram program({env});
  program.send("load_saved_search", {{"searchId", saved_id}, {"userId", kUser}}, 1);
  json loaded = program.reply(1);
  ASSERT_EQ(program.finish(), 0);
  ASSERT_TRUE(loaded.contains("ok")) << loaded.dump();
  EXPECT_EQ(loaded["ok"]["status"], "completed");

  std::map<std::string, int> stored;
  // Counts each address, so an item stored twice would show as 2 below.
  for (const auto& item : loaded["ok"]["items"]) ++stored[item["uri"].get<std::string>()];
  std::set<std::string> asked;
  // Collects the addresses that were fetched, to show that each release had its own page
  // requested.
  for (const auto& r : fake.requests())
    if (r["method"] == "GET") asked.insert(fake.base() + r["path"].get<std::string>());
  // Checked before the loop, because looking up a missing address there would add it to the map.
  ASSERT_EQ(stored.size(), static_cast<size_t>(kReleases));
  for (int i = 1; i <= kReleases; ++i) {
    std::string uri = fake.base() + "/album/a-" + std::to_string(i);
    EXPECT_EQ(stored[uri], 1) << uri;
    EXPECT_TRUE(asked.count(uri)) << uri;
    // At most once, not exactly once: an item can be stored and written out just before a kill and
    // never be read by the test. The resumed run rightly does not send it again.
    EXPECT_LE(sent.count(uri), 1u) << uri;
  }
  for (const auto& uri : sent) EXPECT_TRUE(stored.count(uri)) << uri;
  std::filesystem::remove_all(dir);
}

}  // namespace
