// The remote hybrid search through the whole program: the session renewed over the line
// protocol while the search waits, the saved search listed and resumed afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

}  // namespace
