// The remote hybrid search through the whole program: the session renewed over the line
// protocol while the search waits, the saved search listed and resumed afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "records/search_filters.hpp"
#include "support/catalog_service_fake.hpp"
#include "support/discogs_fake.hpp"
#include "support/headless.hpp"

using namespace tovenal_desktop_lib;
using test_support::FakeCatalogService;
using test_support::FakeDiscogs;
using test_support::HeadlessProgram;

namespace {

const std::string kRenewal = "Renovando la sesion sin detener la busqueda...";

TEST(RemoteHybridHeadless, RenewalDuringTheSearchThenResume) {
  std::string dir = test_support::make_temp_dir("tovenal-remote-e2e");
  const std::string hold = dir + "/go";
  // The stale token is refused at once, then once more after the interface was told; that
  // second answer waits until the renewed token is in place.
  FakeCatalogService catalog(
      json{{"candidates", {1, 2, 3}},
           {"valid_tokens", {"fresh"}},
           {"rules", {{{"when_header", {{"Authorization", "Bearer stale"}}}, {"times", 1}, {"status", 401}},
                      {{"when_header", {{"Authorization", "Bearer stale"}}}, {"hold_file", hold}, {"status", 401}}}}});
  FakeDiscogs discogs(json::object());
  HeadlessProgram program({"TOVENAL_DISCOGS_API_URL=" + discogs.base(), "TOVENAL_CATALOG_SERVICE_URL=" + catalog.base(),
                           "TOVENAL_TEST_PAUSE_LOG=" + dir + "/pauses", "XDG_DATA_HOME=" + dir + "/data"});
  program.send("save_discogs_token", {{"userId", "u1"}, {"token", "dtok"}}, 1);
  ASSERT_TRUE(program.reply(1).contains("ok"));
  records::SearchFilters f;
  f.year_start = 1900;
  f.year_end = 2100;
  f.genres = {"Rock"};
  json args = {{"filters", records::search_filters_to_value(f)},
               {"userId", "u1"},
               {"catalogApiUrl", "https://catalog.invalid/"},  // replaced by the environment
               {"authToken", "stale"},
               {"resumeSearchId", nullptr}};
  program.send("start_remote_hybrid_search", args, 2);
  json started = program.reply(2);
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  std::string search_id = started["ok"];
  EXPECT_EQ(search_id.rfind("remote-hybrid-search-", 0), 0u);

  while (true) {
    json line = program.next();
    if (!line.contains("event")) continue;
    program.events.push_back(line);
    if (line["payload"]["payload"].value("message", "") == kRenewal) break;
  }
  // The second stale request is held by the fake; renewing before it was sent would let it go
  // out with the fresh token already.
  while (catalog.requests().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  program.send("update_discogs_search_auth_token", {{"searchId", search_id}, {"authToken", "fresh"}}, 3);
  EXPECT_EQ(program.reply(3).dump(), R"({"id":3,"ok":null})");
  std::ofstream(hold) << "go";
  json end = program.until_done(search_id);
  EXPECT_EQ(end["payload"], json::parse(R"({"found":3,"processed":3,"reason":"remote_hybrid_complete"})"));

  int renewals = 0, items = 0;
  for (const auto& e : program.events) {
    const json& p = e["payload"];
    if (p["search_id"] != search_id) continue;
    if (p["event"] == "item") ++items;
    if (p["payload"].value("message", "") == kRenewal) ++renewals;
  }
  EXPECT_EQ(renewals, 2);
  EXPECT_EQ(items, 3);
  std::vector<std::string> auth;
  for (const auto& r : catalog.requests()) auth.push_back(r["headers"]["authorization"]);
  EXPECT_EQ(auth, (std::vector<std::string>{"Bearer stale", "Bearer stale", "Bearer fresh"}));

  program.send("list_saved_searches", {{"userId", "u1"}, {"source", "discogs"}}, 4);
  json list = program.reply(4)["ok"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["label"], "Rock / Sin estilo / 1900-2100");
  EXPECT_EQ(list[0]["status"], "completed");
  EXPECT_EQ(list[0]["resultCount"], 3);

  // Resuming the finished search sends none of its releases again.
  args["resumeSearchId"] = list[0]["id"];
  args["authToken"] = "fresh";
  program.send("start_remote_hybrid_search", args, 5);
  json resume_reply = program.reply(5);
  ASSERT_TRUE(resume_reply.contains("ok")) << resume_reply.dump();
  std::string resumed = resume_reply["ok"];
  EXPECT_EQ(program.until_done(resumed)["payload"],
            json::parse(R"({"found":3,"processed":6,"reason":"remote_hybrid_complete"})"));
  EXPECT_EQ(program.finish(), 0);
  for (const auto& e : program.events)
    EXPECT_FALSE(e["payload"]["search_id"] == resumed && e["payload"]["event"] == "item");

  std::vector<int64_t> pauses;
  std::ifstream in(dir + "/pauses");
  for (int64_t ms; in >> ms;) pauses.push_back(ms);
  ASSERT_GE(pauses.size(), 2u);
  EXPECT_EQ(pauses[0], 2000);
  EXPECT_EQ(pauses[1], 4000);
  std::filesystem::remove_all(dir);
}

// The fakes' releases end their address with their id.
int release_of(const std::string& uri) { return std::stoi(uri.substr(uri.rfind('/') + 1)); }

// A long walk under a flaky Discogs and a program that gets killed: Discogs goes down and up in
// windows, the program is killed at random points and resumed until the search completes. Every
// candidate gets its answer, every match is stored once and sent at most once (a kill can take
// an event that was still on its way out; the saved search keeps the match).
TEST(RemoteHybridHeadless, OutagesAndKillsLoseNoCandidate) {
  std::string dir = test_support::make_temp_dir("tovenal-remote-kills");
  constexpr int kCandidates = 40;
  json candidates = json::array();
  json releases = json::object();
  std::set<int> matches;
  for (int id = 1; id <= kCandidates; ++id) {
    candidates.push_back(id);
    if (id % 5 == 0) releases[std::to_string(id)] = {{"id", id}, {"title", "Old"}, {"year", 1850}};
    else if (id % 7 != 0) matches.insert(id);
  }
  json rules = json::array();
  for (int id = 7; id <= kCandidates; id += 7)
    if (id % 5 != 0) rules.push_back({{"path", "/releases/" + std::to_string(id)}, {"status", 404}});
  FakeCatalogService catalog(json{{"candidates", candidates}, {"page_size", 8}});
  FakeDiscogs discogs(json{{"releases", releases}, {"rules", rules}});
  records::SearchFilters f;
  f.year_start = 1900;
  f.year_end = 2100;

  std::mt19937 rng(20261216);
  std::optional<std::string> saved_id;
  std::map<int, int> sent;  // release id -> item events
  bool completed = false;
  int round = 0;
  for (; round < 60 && !completed; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // An outage for the next few requests: 503s that outlast a request's retries, or dropped connections.
    json outage = json::array();
    if (rng() % 2) {
      json rule = {{"prefix", "/releases/"}, {"times", 1 + rng() % 14}, {"id", "w" + std::to_string(round)}};
      if (rng() % 2) rule["status"] = 503;
      else rule["close"] = true;
      outage.push_back(rule);
    }
    discogs.set_control(outage);
    HeadlessProgram program({"TOVENAL_DISCOGS_API_URL=" + discogs.base(), "TOVENAL_CATALOG_SERVICE_URL=" + catalog.base(),
                             "TOVENAL_TEST_PAUSE_LOG=" + dir + "/pauses", "XDG_DATA_HOME=" + dir + "/data"});
    program.send("save_discogs_token", {{"userId", "u1"}, {"token", "dtok"}}, 1);
    ASSERT_TRUE(program.reply(1).contains("ok"));
    // A run killed right after it completed the search, before its last event was read.
    if (saved_id) {
      program.send("list_saved_searches", {{"userId", "u1"}, {"source", "discogs"}}, 4);
      if (program.reply(4)["ok"][0]["status"] == "completed") break;
    }
    json args = {{"filters", records::search_filters_to_value(f)},
                 {"userId", "u1"},
                 {"catalogApiUrl", "https://catalog.invalid/"},
                 {"authToken", "s"},
                 {"resumeSearchId", saved_id ? json(*saved_id) : json(nullptr)}};
    program.send("start_remote_hybrid_search", args, 2);
    json started = program.reply(2);
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    const std::string search_id = started["ok"];
    if (!saved_id) {
      program.send("list_saved_searches", {{"userId", "u1"}, {"source", "discogs"}}, 3);
      saved_id = program.reply(3)["ok"][0]["id"].get<std::string>();
    }
    // Killed after a random number of this search's events, unless it ends first.
    const int kill_after = 1 + static_cast<int>(rng() % 25);
    for (int seen = 0; seen < kill_after;) {
      json line = program.next();
      if (!line.contains("event") || line["payload"]["search_id"] != search_id) continue;
      ++seen;
      const json& e = line["payload"];
      if (e["event"] == "item") ++sent[release_of(e["payload"]["card"]["uri"])];
      if (e["event"] == "done") {
        completed = e["payload"]["reason"] != "error";
        if (completed) {
          EXPECT_EQ(e["payload"]["reason"], "remote_hybrid_complete");
        }
        break;
      }
    }
  }
  ASSERT_LT(round, 60) << "no run completed the search";

  // Every candidate was asked for; "processed" and "found" below say each got its answer once.
  std::set<int> asked;
  for (const auto& r : discogs.requests()) asked.insert(release_of(r["path"]));
  EXPECT_EQ(asked.size(), static_cast<size_t>(kCandidates));
  for (const auto& [id, n] : sent) {
    EXPECT_EQ(n, 1) << "release " << id << " sent " << n << " times";
    EXPECT_TRUE(matches.count(id)) << id;
  }

  HeadlessProgram program({"XDG_DATA_HOME=" + dir + "/data"});
  program.send("load_saved_search", {{"userId", "u1"}, {"searchId", *saved_id}}, 1);
  json detail = program.reply(1)["ok"];
  std::set<int> stored;
  for (const auto& item : detail["items"]) {
    EXPECT_TRUE(stored.insert(release_of(item["uri"])).second) << item["uri"];
  }
  EXPECT_EQ(stored, matches);
  EXPECT_EQ(detail["status"], "completed");
  EXPECT_EQ(detail["resumeState"]["processed"], kCandidates);
  EXPECT_EQ(detail["resumeState"]["found"], static_cast<int>(matches.size()));
  std::filesystem::remove_all(dir);
}

}  // namespace
