// The two release lookups against the fake Discogs API: what is asked, what is kept, and the
// failure texts that reach the interface.
#include "sources/release_lookups.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "platform/clock.hpp"
#include "support/clock_scope.hpp"
#include "support/discogs_fake.hpp"
#include "support/discogs_suite.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::sources;
using platform::Millis;
using test_support::FakeDiscogs;

namespace {

using test_support::ClockScope;

json lookup_scenario() {
  return {{"ratings",
           {{"42",
             {{"ana", 3}, {"cero", 0}, {"media", 4.5}, {"cinco", 5}, {"texto", "5"}, {"negativo", -2},
              {"enorme", 4294967296}, {".", 2}, {"..", 1}, {"a/b c", 4}, {"ñu", 5}}}}},
          {"releases",
           {{"7", {{"id", 7}, {"styles", {"House", 7, "Techno", nullptr, {{"x", 1}}, "Deep House"}}}},
            {"8", {{"id", 8}}},
            {"9", {{"id", 9}, {"styles", "House"}}}}}};
}

struct Lookups : test_support::DiscogsFakeSuite<Lookups> {
  static json scenario() { return lookup_scenario(); }
  static Result<net::HttpClient> make_client() { return make_lookup_client(""); }
  void SetUp() override {
    fake->set_control(json::array());
    DiscogsFakeSuite::SetUp();
  }
};

TEST_F(Lookups, RatingsKeepOnlyPositiveWholeRatingsInTheOrderAsked) {
  // A body that is not JSON and a failed status are users who could not be asked, told apart
  // from a 404's and from a reply without a rating, which leave their users out.
  fake->set_control({{{"path", "/releases/42/rating/roto"}, {"status", 200}, {"body", "<html>"}},
                     {{"path", "/releases/42/rating/lento"}, {"status", 503}}});
  const std::vector<std::string> users = {"nadie",    "ana",    "cero",  "media", "cinco", "texto", "roto", "negativo",
                                          "enorme",   "lento",  ".",     "..",    "a/b c", "ñu"};
  ClockScope clock;
  std::vector<RaterRating> got;
  auto sent = requests_during([&] { got = lookup_rater_ratings(client, fake->base(), "tok", 42, users); });

  std::vector<RaterRating> rated, failed;
  for (const auto& r : got) (r.error.empty() ? rated : failed).push_back(r);
  EXPECT_EQ(rater_ratings_json(rated), R"([{"username":"ana","rating":3},{"username":"cinco","rating":5},)"
                                       R"({"username":".","rating":2},{"username":"..","rating":1},)"
                                       R"({"username":"a/b c","rating":4},{"username":"ñu","rating":5}])");
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].username, "roto");
  EXPECT_EQ(failed[0].error.rfind("[json.exception.parse_error.101]", 0), 0u) << failed[0].error;
  EXPECT_EQ(failed[1].username, "lento");
  EXPECT_EQ(failed[1].error, "HTTP 503 Service Unavailable");
  EXPECT_EQ(failed[1].rating, 0u);
  // One request per user, none retried, each segment encoded so that "." and ".." stay names.
  std::vector<std::string> paths;
  for (const auto& r : sent) paths.push_back(r["path"]);
  std::vector<std::string> expected;
  for (std::string u : {"nadie", "ana", "cero", "media", "cinco", "texto", "roto", "negativo", "enorme",
                        "lento", "%2E", "%2E%2E", "a%2Fb%20c", "%C3%B1u"})
    expected.push_back("/releases/42/rating/" + u);
  EXPECT_EQ(paths, expected);
  for (const auto& r : sent) {
    EXPECT_EQ(r["headers"]["authorization"], "Discogs token=tok");
    EXPECT_EQ(r["headers"]["user-agent"], "Tovenal/1.0 +https://tovenal.com");
  }
  EXPECT_EQ(clock.taken_pauses(), std::vector<Millis>(users.size(), Millis(200)));
}

TEST_F(Lookups, ARaterWhoCouldNotBeAskedIsNamedWithTheFailure) {
  fake->set_control({{{"path", "/releases/42/rating/roto"}, {"status", 500}},
                     {{"path", "/releases/42/rating/mudo"}, {"close", true}}});
  ClockScope clock;
  auto got = lookup_rater_ratings(client, fake->base(), "tok", 42, {"ana", "roto", "nadie", "mudo"});
  ASSERT_EQ(got.size(), 3u);
  const std::string json = rater_ratings_json(got);
  const std::string answered = R"([{"username":"ana","rating":3},{"username":"roto","error":"HTTP 500 Internal Server Error"},)"
                               R"({"username":"mudo","error":"error sending request for url ()";
  EXPECT_EQ(json.rfind(answered, 0), 0u) << json;
  EXPECT_EQ(json.find("tok"), std::string::npos) << json;
}

TEST_F(Lookups, StylesAnswersAndFailures) {
  struct Case {
    std::string name, release_id;
    json control;  // rules for this case
    std::vector<std::string> styles;
    std::string message = "";  // a failure expected when set (a prefix)
    size_t requests = 1;
  };
  const std::vector<Case> cases = {
      {"only the strings, in order", "7", json::array(), {"House", "Techno", "Deep House"}},
      {"no styles", "8", json::array(), {}},
      {"styles not an array", "9", json::array(), {}},
      {"unknown release", "no-such", json::array(), {}, "HTTP 404 Not Found"},
      {"429 is a status like any other", "7", {{{"path", "/releases/7"}, {"status", 429}}}, {},
       "HTTP 429 Too Many Requests"},
      {"a status without a reason phrase", "7", {{{"path", "/releases/7"}, {"status", 299}}}, {},
       "HTTP 299 <unknown status code>"},
      {"a body that is not JSON", "7", {{{"path", "/releases/7"}, {"status", 200}, {"body", "<html>"}}}, {},
       "[json.exception.parse_error.101]"},
      {"a JSON body that is no object", "7", {{{"path", "/releases/7"}, {"status", 200}, {"body", "[1]"}}}, {}},
      // libcurl sends once more on a fresh connection when a reused one dies unanswered.
      {"no reply", "7", {{{"path", "/releases/7"}, {"close", true}}}, {}, "error sending request for url (", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake->set_control(c.control);
    ClockScope clock;
    Result<std::vector<std::string>> r = fail("not run");
    auto sent = requests_during([&] { r = lookup_release_styles(client, fake->base(), "tok", c.release_id); });
    ASSERT_EQ(sent.size(), c.requests);
    EXPECT_EQ(sent[0]["headers"]["authorization"], "Discogs token=tok");
    EXPECT_EQ(sent[0]["headers"]["user-agent"], "Tovenal/1.0 +https://tovenal.com");
    EXPECT_TRUE(clock.taken_pauses().empty());
    if (c.message.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, c.styles);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().rfind(c.message, 0), 0u) << r.error();
    }
  }
}

TEST_F(Lookups, ReleaseIdIsOneEncodedSegment) {
  for (auto [id, path] : {std::pair{"..", "/releases/%2E%2E"}, {".", "/releases/%2E"},
                          {"../users/x", "/releases/..%2Fusers%2Fx"}, {"7?x=1#y", "/releases/7%3Fx%3D1%23y"}}) {
    SCOPED_TRACE(id);
    auto sent = requests_during([&, id = id] { (void)lookup_release_styles(client, fake->base(), "tok", id); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["path"], path);
    EXPECT_EQ(sent[0]["raw_query"], "");
  }
}

TEST_F(Lookups, EachReplyHasACapThatFitsIt) {
  // A release beyond its cap fails with the user's text; a rating beyond its own names its user
  // with that text.
  fake->set_control({{{"path", "/releases/7"}, {"status", 200}, {"body", std::string(kDiscogsReleaseBodyCap, ' ') + "{}"}},
                     {{"path", "/releases/7/rating/big"},
                      {"status", 200},
                      {"body", std::string(kRatingBodyCap, ' ') + R"({"rating": 4})"}}});
  auto r = lookup_release_styles(client, fake->base(), "tok", "7");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "la respuesta supera el limite de 4 MiB");
  ClockScope clock;
  auto big = lookup_rater_ratings(client, fake->base(), "tok", 7, {"big"});
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].error, "la respuesta supera el limite de 64 KiB");
}

TEST(LookupsOffline, NothingListening) {
  auto c = make_lookup_client("");
  ASSERT_TRUE(c.ok());
  std::string base = "http://127.0.0.1:" + std::to_string(test_support::closed_port());
  ClockScope clock;
  auto got = lookup_rater_ratings(*c, base, "tok", 1, {"ana", "eva"});
  ASSERT_EQ(got.size(), 2u);
  for (const auto& r : got) EXPECT_EQ(r.error.rfind("error sending request for url (" + base, 0), 0u) << r.error;
  EXPECT_EQ(clock.taken_pauses(), std::vector<Millis>(2, Millis(200)));
  auto r = lookup_release_styles(*c, base, "tok", "1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("error sending request for url (" + base + "/releases/1): ", 0), 0u) << r.error();
}

}  // namespace
