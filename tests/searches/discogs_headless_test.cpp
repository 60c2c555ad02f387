// The Discogs API search through the whole program: the token saved over the line protocol in
// the real secret store, the search started, streamed and ended against the fake API.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sources/discogs_client.hpp"
#include "support/discogs_fake.hpp"
#include "support/events.hpp"
#include "support/headless.hpp"
#include "records/search_filters.hpp"

using namespace tovenal_desktop_lib;
using test_support::FakeDiscogs;
using test_support::done;
using test_support::error_end;
using test_support::HeadlessProgram;
using test_support::item;
using test_support::status;

namespace {

// A cap of 0 means no cap: TwoPagesEndWithTheLastPage leaves it at 0 and gets all five releases.
json filters(int64_t cap = 0) {
  records::SearchFilters f;
  f.year_start = 1900;
  f.year_end = 2100;
  f.type_selected = "release";
  f.tope_resultados = cap;
  return records::search_filters_to_value(f);
}

// The members initialise in declaration order, and the order matters: pause_log is built from dir,
// and the environment given to program is built from both. The fake is held by reference, so a
// test declares it before its Session.
struct Session {
  std::string dir = test_support::make_temp_dir("tovenal-e2e");
  std::string pause_log = dir + "/pauses";
  FakeDiscogs& fake;
  HeadlessProgram program;
  std::string search_id;

  // An empty api_url stands for the fake's own address. XDG_DATA_HOME points into the temporary
  // directory, so the saved token does not land in the data directory of whoever runs the tests.
  explicit Session(FakeDiscogs& f, const std::string& api_url = "")
      : fake(f),
        program({"TOVENAL_DISCOGS_API_URL=" + (api_url.empty() ? f.base() : api_url),
                 "TOVENAL_TEST_PAUSE_LOG=" + pause_log, "XDG_DATA_HOME=" + dir + "/data"}) {}
  // This body runs before the members are destroyed, so the directory goes while program still
  // exists. Each test therefore calls program.finish() first, and pauses() has to be read while
  // the Session lives.
  ~Session() { std::filesystem::remove_all(dir); }

  // An ASSERT that fails here returns from start() alone. The calling test carries on, with
  // search_id still empty if the failure came before it was set.
  void start(const json& search_filters) {
    // The spaces around the token are deliberate: TwoPagesEndWithTheLastPage expects the header
    // "Discogs token=e2e-token", so they must be gone by the time it is sent.
    program.send("save_discogs_token", {{"userId", "e2e-user"}, {"token", "  e2e-token  "}}, 1);
    json saved = program.reply(1);
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
    program.send("start_discogs_search", {{"filters", search_filters}, {"userId", "e2e-user"}}, 2);
    json started = program.reply(2);
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    search_id = started["ok"];
    ASSERT_EQ(search_id.rfind("search-", 0), 0u);
    EXPECT_EQ(search_id.size(), std::string("search-").size() + 13);
  }

  // The search's events in order: "item <idx> <title>" or the kind and the payload text.
  std::vector<std::string> stream() {
    std::vector<std::string> out;
    for (const auto& line : program.events) {
      EXPECT_EQ(line["event"], "discogs-search");
      if (line["payload"]["search_id"] == search_id) out.push_back(test_support::summary(line["payload"]));
    }
    return out;
  }

  // Reads whitespace-separated milliseconds in the order written. A log that was not created gives
  // an empty list.
  std::vector<int64_t> pauses() {
    std::vector<int64_t> out;
    std::ifstream in(pause_log);
    for (int64_t ms; in >> ms;) out.push_back(ms);
    return out;
  }
};

// The token goes only to https, or to plain http on this machine: the search ends before it
// asks anything, with the setting named.
TEST(DiscogsHeadless, AnotherMachineOverPlainHttpIsRefused) {
  FakeDiscogs fake(json{{"pages", {{1}}}});
  std::string elsewhere = fake.base();
  elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "0.0.0.0");
  Session s(fake, elsewhere);
  // Starting still succeeds with a refused address: the refusal arrives as the search's end event,
  // not as the reply to the command.
  s.start(filters());
  s.program.until_done(s.search_id);
  EXPECT_EQ(s.program.finish(), 0);
  EXPECT_EQ(s.stream(), std::vector<std::string>{error_end(sources::kMessageInsecureDiscogsAddress)});
  EXPECT_TRUE(fake.requests().empty());
}

TEST(DiscogsHeadless, TwoPagesEndWithTheLastPage) {
  FakeDiscogs fake(json{{"pages", {{1, 2, 3}, {4, 5}}}, {"ratelimit_remaining", "2"}});
  Session s(fake);
  s.start(filters());
  s.program.until_done(s.search_id);
  EXPECT_EQ(s.program.finish(), 0);
  // The numbers of status are found, page, processed and total pages, so status(3, 1, 3, 2) closes
  // page 1 of 2 with three found out of three processed.
  EXPECT_EQ(s.stream(), (std::vector<std::string>{status(0, 1, 0, 2), item(1, 1), item(2, 2), item(3, 3),
                                                  status(3, 1, 3, 2), item(4, 4), item(5, 5), status(5, 2, 5, 2),
                                                  done(5, 5, "end_pages")}));
  // The service says fewer than 4 requests are left: 5 s after each of the 7 requests.
  EXPECT_EQ(s.pauses(), std::vector<int64_t>(7, 5000));
  for (const auto& r : fake.requests()) EXPECT_EQ(r["headers"]["authorization"], "Discogs token=e2e-token");
}

TEST(DiscogsHeadless, ResultCap) {
  FakeDiscogs fake(json{{"pages", {{1, 2, 3, 4}, {5}}}});
  Session s(fake);
  s.start(filters(2));
  s.program.until_done(s.search_id);
  EXPECT_EQ(s.program.finish(), 0);
  // The cap of 2 is met in the middle of page 1, so no closing status for that page comes before
  // the end.
  EXPECT_EQ(s.stream(), (std::vector<std::string>{status(0, 1, 0, 2), item(1, 1), item(2, 2),
                                                  done(2, 2, "tope_resultados")}));
  // One search page and two releases; releases 3 and 4 and page 2 are not asked for.
  EXPECT_EQ(fake.requests().size(), 3u);
}

TEST(DiscogsHeadless, RefusedTokenWhileCompletingReleasesEndsWithError) {
  FakeDiscogs fake(json{{"pages", {{1, 2, 3}, {4}}}, {"rules", {{{"path", "/releases/2"}, {"status", 401}}}}});
  Session s(fake);
  s.start(filters());
  s.program.until_done(s.search_id);
  // Once the search has ended, cancelling it is no error and has no effect.
  s.program.send("cancel_discogs_search", {{"searchId", s.search_id}}, 3);
  EXPECT_EQ(s.program.reply(3).dump(), R"({"id":3,"ok":null})");
  EXPECT_EQ(s.program.finish(), 0);
  EXPECT_EQ(s.stream(),
            (std::vector<std::string>{status(0, 1, 0, 2), item(1, 1),
                                      error_end("Token de Discogs invalido o no autorizado (401).")}));
  EXPECT_EQ(fake.paths(), (std::vector<std::string>{"/database/search", "/releases/1", "/releases/2"}));
}

TEST(DiscogsHeadless, CancelStopsBetweenRequests) {
  std::string hold_dir = test_support::make_temp_dir("tovenal-hold");
  std::string hold = hold_dir + "/go";
  FakeDiscogs fake(json{{"pages", {{1, 2}, {3, 4, 5}}}, {"rules", {{{"path", "/releases/4"}, {"hold_file", hold}}}}});
  Session s(fake);
  s.start(filters());
  // Wait until the search is inside the request for release 4 and cancel it: that request is
  // cut short and nothing further is asked for.
  fake.wait_for_last_path("/releases/4");
  // The reply to the cancel is read before the end event is awaited, while the fake still holds
  // its answer for release 4.
  s.program.send("cancel_discogs_search", {{"searchId", s.search_id}}, 3);
  EXPECT_EQ(s.program.reply(3).dump(), R"({"id":3,"ok":null})");
  s.program.until_done(s.search_id);
  EXPECT_EQ(s.program.finish(), 0);
  // The hold file is written after the program has finished, so the end cannot have come from a
  // normal answer to release 4.
  std::ofstream(hold) << "go";
  // Release 4 counts as processed but gives no item, hence 3 found and 4 processed.
  EXPECT_EQ(s.stream(), (std::vector<std::string>{status(0, 1, 0, 2), item(1, 1), item(2, 2), status(2, 1, 2, 2),
                                                  item(3, 3), done(3, 4, "cancelled")}));
  EXPECT_EQ(fake.paths().back(), "/releases/4");
  std::filesystem::remove_all(hold_dir);
}

TEST(DiscogsHeadless, StartFailsWithoutAToken) {
  FakeDiscogs fake(json::object());
  Session s(fake);
  // The reply is read but not checked: what matters is that "nobody" has no token when the search
  // is started.
  s.program.send("delete_discogs_token", {{"userId", "nobody"}}, 1);
  s.program.reply(1);
  s.program.send("start_discogs_search", {{"filters", filters()}, {"userId", "nobody"}}, 2);
  EXPECT_EQ(s.program.reply(2)["error"],
            "No hay token local de Discogs. Ve a Settings y guarda un personal access token.");
  // Leaving out the filters fails on the argument, although this user has no token either. Just
  // the start of the message is compared.
  s.program.send("start_discogs_search", {{"userId", "nobody"}}, 3);
  EXPECT_EQ(s.program.reply(3)["error"].get<std::string>().rfind("invalid args `filters` for command `start_discogs_search`", 0),
            0u);
  EXPECT_EQ(s.program.finish(), 0);
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
