// The two lookups as commands: their arguments, the token they need, and a run through the
// whole program against the fake Discogs API.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sources/discogs_client.hpp"
#include "support/clock_scope.hpp"
#include "support/discogs_fake.hpp"
#include "support/headless.hpp"
#include "support/test_app.hpp"

using namespace tovenal_desktop_lib;
using test_support::FakeDiscogs;

namespace {

const char* kNoToken = "No hay token local de Discogs. Ve a Settings y guarda un personal access token.";

// An app that sends its lookups to the given address, with a controlled clock. The destructor
// waits for background tasks before the app and the clock are destroyed.
struct LookupScope {
  test_support::ClockScope clock;
  test_support::TestApp t;
  explicit LookupScope(const std::string& base) { t.manage_outside({.discogs_api_url = base}); }
  ~LookupScope() { shell::wait_for_tasks(*t.state); }
};

// Arguments are checked before the token: "nobody" has no token, yet a release id of the wrong
// type gives the argument error and not kNoToken. The two commands differ in that type, since
// ratings take an integer and styles take a string.
TEST(LookupCommands, ArgumentsAndTheToken) {
  FakeDiscogs fake(json::object());
  LookupScope s(fake.base());
  struct Case {
    std::string cmd;
    json args;
    bool ok;
    std::string text;
  };
  const std::vector<Case> cases = {
      // No user to ask: no token needed and nothing sent.
      {"fetch_rater_ratings", {{"userId", "nobody"}, {"releaseId", 1}, {"usernames", json::array()}}, true, "[]"},
      {"fetch_rater_ratings", {{"userId", "nobody"}, {"releaseId", 1}, {"usernames", {"ana"}}}, false, kNoToken},
      {"fetch_release_styles", {{"userId", "nobody"}, {"releaseId", "1"}}, false, kNoToken},
      {"fetch_rater_ratings", {{"userId", "nobody"}, {"releaseId", "1"}, {"usernames", json::array()}}, false,
       "invalid args `releaseId` for command `fetch_rater_ratings`: invalid type: string \"1\", expected i64"},
      {"fetch_release_styles", {{"userId", "nobody"}, {"releaseId", 1}}, false,
       "invalid args `releaseId` for command `fetch_release_styles`: invalid type: integer `1`, expected a string"},
      {"fetch_rater_ratings", {{"userId", "nobody"}, {"releaseId", 1}, {"usernames", {"ana", 2}}}, false,
       "invalid args `usernames` for command `fetch_rater_ratings`: invalid type: integer `2`, expected a string"},
      {"fetch_rater_ratings", {{"releaseId", 1}, {"usernames", json::array()}}, false,
       "invalid args `userId` for command `fetch_rater_ratings`: command fetch_rater_ratings missing required key "
       "userId"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args.dump());
    auto a = s.t.call(c.cmd, c.args);
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.text, c.text);
  }
  // Checked once after all cases: not one of them, including the successful empty list, sent a
  // request or paused.
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_TRUE(s.clock.taken_pauses().empty());
}

// The token goes only to https, or to plain http on this machine.
TEST(LookupCommands, RefuseAnAddressTheTokenMayNotGoTo) {
  // The fake does know release 42, so a request that slipped through would be answered and
  // recorded instead of failing for another reason.
  FakeDiscogs fake(json{{"releases", {{"42", {{"id", 42}, {"styles", {"Dub"}}}}}}});
  std::string elsewhere = fake.base();
  elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "0.0.0.0");
  // Dropping the four letters of "http" leaves "://" and the rest, so the second address is the
  // same server under the ftp scheme.
  for (const std::string& base : {elsewhere, "ftp" + fake.base().substr(4)}) {
    SCOPED_TRACE(base);
    LookupScope s(base);
    // With a token saved, the refusal can't be mistaken for the missing token error.
    ASSERT_TRUE(s.t.call("save_discogs_token", {{"userId", "lookup-user"}, {"token", "lookup-token"}}).ok);
    for (const auto& [cmd, args] : std::vector<std::pair<std::string, json>>{
             {"fetch_rater_ratings", {{"userId", "lookup-user"}, {"releaseId", 42}, {"usernames", {"ana"}}}},
             {"fetch_release_styles", {{"userId", "lookup-user"}, {"releaseId", "42"}}}}) {
      auto a = s.t.call(cmd, args);
      EXPECT_FALSE(a.ok) << cmd;
      EXPECT_EQ(a.text, sources::kMessageInsecureDiscogsAddress) << cmd;
    }
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST(LookupCommands, ThroughTheWholeProgram) {
  // "roto" gets a server error: asked but not answered, told apart from "nadie" and "eva".
  FakeDiscogs fake(json{{"ratings", {{"42", {{"ana", 5}, {"eva", 4.5}}}}},
                        {"releases", {{"42", {{"id", 42}, {"styles", {"Dub", 1, "Roots"}}}}}},
                        {"rules", {{{"path", "/releases/42/rating/roto"}, {"status", 500}}}}});
  std::string dir = test_support::make_temp_dir("tovenal-lookups");
  std::string pause_log = dir + "/pauses";
  test_support::HeadlessProgram program({"TOVENAL_DISCOGS_API_URL=" + fake.base(),
                                         "TOVENAL_TEST_PAUSE_LOG=" + pause_log, "XDG_DATA_HOME=" + dir + "/data"});
  // The reply line as the program wrote it, key order included.
  auto line = [&](int id) {
    program.reply(id);
    return program.lines.back();
  };
  program.send("save_discogs_token", {{"userId", "lookup-user"}, {"token", "lookup-token"}}, 1);
  EXPECT_EQ(line(1), R"({"id":1,"ok":null})");
  program.send("fetch_rater_ratings",
               {{"userId", "lookup-user"}, {"releaseId", 42}, {"usernames", {"ana", "roto", "nadie", "eva"}}}, 2);
  // "nadie" has no rating in the fake and "eva" has 4.5, which is not a whole number. Both are
  // left out silently, while the failed request for "roto" gets an entry with its error and
  // doesn't stop the names after it.
  EXPECT_EQ(line(2),
            R"({"id":2,"ok":[{"username":"ana","rating":5},{"username":"roto","error":"HTTP 500 Internal Server Error"}]})");
  program.send("fetch_release_styles", {{"userId", "lookup-user"}, {"releaseId", "42"}}, 3);
  // The fake's style list also holds the number 1, which is dropped because it is not a string.
  EXPECT_EQ(line(3), R"({"id":3,"ok":["Dub","Roots"]})");
  // The id is a string, so "x" passes the argument check and goes out as it stands; the server's
  // 404 becomes the command's error.
  program.send("fetch_release_styles", {{"userId", "lookup-user"}, {"releaseId", "x"}}, 4);
  EXPECT_EQ(line(4), R"({"id":4,"error":"HTTP 404 Not Found"})");
  EXPECT_EQ(program.finish(), 0);

  std::vector<std::string> paths = fake.paths();
  // Ratings are asked one by one in the order of the names given, and the error for "roto" causes
  // no second attempt.
  EXPECT_EQ(paths, (std::vector<std::string>{"/releases/42/rating/ana", "/releases/42/rating/roto",
                                             "/releases/42/rating/nadie", "/releases/42/rating/eva", "/releases/42",
                                             "/releases/x"}));
  for (const auto& r : fake.requests()) EXPECT_EQ(r["headers"]["authorization"], "Discogs token=lookup-token");
  std::vector<int64_t> pauses;
  std::ifstream in(pause_log);
  for (int64_t ms; in >> ms;) pauses.push_back(ms);
  // Four pauses of 200 ms for six requests: as many as there were names to ask, with none added by
  // the two style lookups.
  EXPECT_EQ(pauses, std::vector<int64_t>(4, 200));
  std::filesystem::remove_all(dir);
}

}  // namespace
