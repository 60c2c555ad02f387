// Cancel through the whole program while a request is under way: whichever service a search
// is waiting on, and whatever that request's own time limit, the search ends as cancelled
// and the program then exits at the end of its input.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "records/search_filters.hpp"
#include "support/catalog_db.hpp"
#include "support/catalog_service_fake.hpp"
#include "support/discogs_fake.hpp"
#include "support/filters.hpp"
#include "support/headless.hpp"

using namespace tovenal_desktop_lib;
using test_support::FakeServer;
using test_support::HeadlessProgram;

namespace {

// Deadlines that only a hang misses: the held requests would answer after a minute.
constexpr int kDeadlineMs = 10'000;

// A rule that takes the request and never answers while the test runs.
json held(const std::string& prefix, const std::string& never) { return {{"prefix", prefix}, {"hold_file", never}}; }

// The fakes one case runs against. A null member is a service the case doesn't use, and run_case
// then leaves its address out of the program's environment.
struct Services {
  std::unique_ptr<FakeServer> discogs, catalog, bandcamp;
};

// One search and the request it is to be caught on. `fakes` is a factory, not a set of ready
// servers, because its rules need a path inside the temporary directory that the loop makes for
// each case. The table fills the members by position, so their order matters.
struct Case {
  std::string name;
  bool needs_catalog_db;
  std::function<Services(const std::string& never)> fakes;
  std::string start_cmd;
  json args;
  // The service and path whose request is held when the cancel goes out.
  std::function<const FakeServer&(const Services&)> held_by;
  // Compared as a prefix, so "/releases/" also stands for "/releases/7". It has to agree with the
  // prefix that `fakes` passes to held(), or the cancel would not meet a held request.
  std::string held_path;
  // Comes last so that a case can leave it out; the two Bandcamp cases replace it.
  std::string cancel_cmd = "cancel_discogs_search";
};

std::unique_ptr<FakeServer> fake(const std::string& script, json scenario) {
  return std::make_unique<FakeServer>(script, scenario);
}

// rfind with position 0 can match at the start of the path and nowhere else, so "/api/" does not
// match "/x/api/".
bool seen(const FakeServer& f, const std::string& prefix) {
  for (const auto& p : f.paths())
    if (p.rfind(prefix, 0) == 0) return true;
  return false;
}

// Takes one case from saving the token to the program's exit. A failed ASSERT returns from this
// function alone, so the caller still removes the directory and goes on to the next case.
void run_case(const Case& c, const std::string& dir) {
  // Declared before the program so that the addresses are known for its environment, and so that
  // the servers are destroyed after it.
  Services services = c.fakes(dir + "/never");
  std::vector<std::string> env = {"HOME=" + dir, "XDG_DATA_HOME=" + dir + "/data",
                                  "TOVENAL_TEST_PAUSE_LOG=" + dir + "/pauses"};
  if (services.discogs) env.push_back("TOVENAL_DISCOGS_API_URL=" + services.discogs->base());
  if (services.catalog) env.push_back("TOVENAL_CATALOG_SERVICE_URL=" + services.catalog->base());
  if (services.bandcamp) env.push_back("TOVENAL_BANDCAMP_URL=" + services.bandcamp->base());
  HeadlessProgram p({.env = env, .own_secret_store = true});
  // Saved for user "u", the userId that the cases put in their arguments.
  p.send("save_discogs_token", {{"userId", "u"}, {"token", "tok"}}, 1);
  ASSERT_TRUE(p.reply(1).contains("ok"));
  if (c.needs_catalog_db) {
    p.send("save_catalog_dsn", {{"dsn", test_support::test_dsn()}}, 2);
    ASSERT_TRUE(p.reply(2).contains("ok"));
  }
  p.send(c.start_cmd, c.args, 3);
  json started = p.reply(3);
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  const std::string id = started["ok"];
  const FakeServer& holder = c.held_by(services);
  // The cancel has to wait until the request has reached the fake; sent earlier, it could stop the
  // search before there was anything in flight. That is up to 1000 looks, 10 ms apart.
  for (int i = 0; i < kDeadlineMs / 10 && !seen(holder, c.held_path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(seen(holder, c.held_path)) << ::testing::PrintToString(holder.paths());

  p.send(c.cancel_cmd, {{"searchId", id}}, 4);
  json end;
  // An exception leaving this function would also skip the remaining cases and the removal of the
  // directory. Caught here, it fails this case alone.
  try {
    end = p.until_done(id, kDeadlineMs);
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  // A search that reports the broken-off request as an error fails here, even though it did end.
  EXPECT_EQ(end["payload"]["reason"], "cancelled") << end.dump();
  // The held request still has no answer at this point, so an exit that waited for it would miss
  // the deadline.
  EXPECT_EQ(p.finish(kDeadlineMs), 0) << "the program did not end with its input";
}

TEST(CancelInFlightHeadless, EverySearchEndsCancelledWhileItsRequestIsHeld) {
  const json seller_args = {{"filters", test_support::filters_arg()}, {"userId", "u"}, {"sellerUsername", "shop"},
                            {"fetchVersionCount", false}, {"knownListingIds", json::array()}, {"startPage", 1},
                            {"catalogApiUrl", "https://catalog.invalid"}, {"authToken", "session"}};
  const json remote_args = {{"filters", test_support::filters_arg()}, {"userId", "u"}, {"catalogApiUrl", "https://catalog.invalid"},
                            {"authToken", "session"}, {"resumeSearchId", nullptr}};
  // The return type is spelled out because a plain lambda would return the server by value. Each
  // case must pick a service that its own `fakes` creates, as the pointer is dereferenced
  // unchecked.
  auto discogs_of = [](const Services& s) -> const FakeServer& { return *s.discogs; };
  auto catalog_of = [](const Services& s) -> const FakeServer& { return *s.catalog; };
  auto bandcamp_of = [](const Services& s) -> const FakeServer& { return *s.bandcamp; };
  const std::vector<Case> cases = {
      {"discogs api search", false,
       [](const std::string& never) {
         return Services{fake("fake_discogs.py", {{"rules", {held("/database/search", never)}}}), nullptr, nullptr};
       },
       "start_discogs_search", {{"filters", test_support::filters_arg()}, {"userId", "u"}}, discogs_of, "/database/search"},
      {"remote hybrid, candidates held", false,
       [](const std::string& never) {
         return Services{fake("fake_discogs.py", json::object()),
                         fake("fake_catalog_service.py", {{"rules", {held("/catalog/candidates", never)}}}), nullptr};
       },
       "start_remote_hybrid_search", remote_args, catalog_of, "/catalog/candidates"},
      {"remote hybrid, release held", false,
       [](const std::string& never) {
         // The catalogue answers at once with candidates 1 and 2, so the search gets past that
         // stage and waits on Discogs for a release.
         return Services{fake("fake_discogs.py", {{"rules", {held("/releases/", never)}}}),
                         fake("fake_catalog_service.py", {{"candidates", {1, 2}}}), nullptr};
       },
       "start_remote_hybrid_search", remote_args, discogs_of, "/releases/"},
      {"seller inventory, page held", false,
       [](const std::string& never) {
         return Services{fake("fake_discogs.py", {{"rules", {held("/users/", never)}}}),
                         fake("fake_catalog_service.py", json::object()), nullptr};
       },
       "start_seller_inventory_search", seller_args, discogs_of, "/users/"},
      {"seller inventory, catalogue records held", false,
       [](const std::string& never) {
         // "shop" is the sellerUsername in seller_args. Its page is answered, so the request left
         // hanging is the one for the catalogue's records.
         return Services{fake("fake_discogs.py", {{"sellers", {{"shop", {{"pages", {{424201}}}}}}}}),
                         fake("fake_catalog_service.py", {{"rules", {held("/catalog/releases/by-ids", never)}}}),
                         nullptr};
       },
       "start_seller_inventory_search", seller_args, catalog_of, "/catalog/releases/by-ids"},
      {"saved listing verification", false,
       [](const std::string& never) {
         return Services{fake("fake_discogs.py", {{"rules", {held("/releases/", never)}}}), nullptr, nullptr};
       },
       "verify_saved_seller_releases",
       {{"filters", test_support::filters_arg()}, {"userId", "u"},
        {"candidates", json::array({{{"release_id", 7}, {"listing_id", 70}, {"price", 9.5}}})}},
       discogs_of, "/releases/"},
      {"bandcamp, discovery held", false,
       [](const std::string& never) {
         return Services{nullptr, nullptr, fake("fake_bandcamp.py", {{"rules", {held("/api/", never)}}})};
       },
       "start_bandcamp_search", {{"userId", "u"}, {"filters", {{"tags", {"ambient"}}}}}, bandcamp_of, "/api/",
       "cancel_bandcamp_search"},
      {"bandcamp, album pages held", false,
       [](const std::string& never) {
         // Discovery is answered from three generated results here, which leads the search on to
         // the album pages, where it is held.
         return Services{nullptr, nullptr,
                         fake("fake_bandcamp.py", {{"generate", {{"count", 3}, {"per_page", 60}, {"result_count", 3}}},
                                                   {"rules", {held("/album/", never)}}})};
       },
       "start_bandcamp_search", {{"userId", "u"}, {"filters", {{"tags", {"ambient"}}}}}, bandcamp_of, "/album/",
       "cancel_bandcamp_search"},
      {"hybrid, release held", true,
       [](const std::string& never) {
         return Services{fake("fake_discogs.py", {{"rules", {held("/releases/", never)}}}), nullptr, nullptr};
       },
       "start_hybrid_search", {{"filters", test_support::filters_arg()}, {"userId", "u"}}, discogs_of, "/releases/"},
  };

  for (const auto& c : cases) {
    // Adds the case's name to failures reported inside run_case, whose line numbers are the same
    // for every case.
    SCOPED_TRACE(c.name);
    // Without the test catalogue the hybrid search has nothing to ask Discogs about.
    if (c.needs_catalog_db && test_support::test_dsn().empty()) continue;
    std::string dir = test_support::make_temp_dir("tovenal-cancel-e2e");
    run_case(c, dir);
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
