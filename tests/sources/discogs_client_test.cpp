/*
 * Runs discogs_get against a scripted server and checks three things: the result or error, the
 * requests that arrived, and the pauses taken between them. A test typically loads reply rules
 * into the fake, opens a ClockScope, makes the call inside requests_during and compares the
 * recorded pauses in order. The rules have to be loaded before the call, and a fresh ClockScope is
 * opened for each call whose pauses are compared on their own. The header rules for waiting and
 * the address comparison are also tested directly, without a server.
 */
#include "sources/discogs_client.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "support/clock_scope.hpp"
#include "support/discogs_fake.hpp"
#include "support/discogs_suite.hpp"
#include "platform/clock.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::net;
using namespace tovenal_desktop_lib::sources;
using platform::Millis;
using test_support::FakeDiscogs;

namespace {

Millis s(int64_t seconds) { return Millis(seconds * 1000); }
// The usual pause after a successful reply, which spaces requests to about 57 a minute. It becomes
// five seconds when the reply reports three or fewer requests left.
const Millis kPace = Millis(1050);

using test_support::ClockScope;

// Passes its own type to the base, which lets the base use these static functions without virtual
// calls. The fake, the client and requests_during used by the tests come from there.
struct DiscogsGet : test_support::DiscogsFakeSuite<DiscogsGet> {
  static json scenario() { return json::object(); }
  static Result<HttpClient> make_client() { return make_http_client(); }
};

// Filled by position in the tables below, as in {503} or {429, headers}, so the order of the
// fields matters.
struct Answer {
  int status = 0;  // 0: the fake's normal answer (a generated release)
  json headers = json::object();
  // Empty means that script sets no body, so an empty reply body cannot be asked for this way.
  std::string body = "";
};

// Rules that answer one path with the given replies in turn, then normally.
json script(const std::string& path, const std::vector<Answer>& answers) {
  // Static, so the numbering goes on across calls and no two scripted rules share an id. For
  // {{503}, {503}} the two rules differ in nothing else.
  static int next_id = 0;
  json rules = json::array();
  for (const auto& a : answers) {
    json r = {{"path", path}, {"times", 1}, {"id", "rule-" + std::to_string(++next_id)}, {"headers", a.headers}};
    // A status of 0 leaves the key out but the headers stay in the rule, which is how the pacing
    // test adds a header to an otherwise normal reply.
    if (a.status) r["status"] = a.status;
    if (!a.body.empty()) r["body"] = a.body;
    rules.push_back(r);
  }
  return rules;
}

struct GetCase {
  std::string name;
  std::vector<Answer> answers;
  // The full list in order, including a pause after the last failed attempt and the pacing pause
  // after a success.
  std::vector<Millis> pauses;
  size_t requests;
  std::string message = "";  // empty: success expected
  bool message_is_prefix = false;
  uint32_t max_attempts = kDiscogsAttempts;
};

std::string retried(int status) {
  return "Discogs respondio con " + std::to_string(status) + ". Se volvera a intentar automaticamente.";
}
// Takes the wait after limiting, not the header's value: a Retry-After of 600 is reported as 120.
std::string rate_limited(int wait) {
  return "Discogs devolvio rate limit (429); espera solicitada: " + std::to_string(wait) + " segundos.";
}
// This overload sends the header and the one below leaves it out; a missing header counts as 60
// seconds.
Answer too_many(std::string retry_after) { return {429, {{"Retry-After", retry_after}}}; }
Answer too_many() { return {429}; }

// The back-off starts at 1 s and doubles up to 16 s; the next step would be 32 s and is held at 20
// s. It is also taken after the last attempt, so six 503 replies give six pauses. A 429 uses its
// own wait and leaves the back-off where it was: 503, 429 asking for 16, then 503 gives 1, 16 and
// 2 s.
TEST_F(DiscogsGet, BackOffRetryAfterAndFailureTable) {
  // Statuses outside the retried ones end the call at their first reply with this prefix. Being a
  // server error is not enough: 500, 502, 503 and 504 are retried, while 501, 505 and 599 are not.
  const std::string unexpected = "Discogs devolvio un error inesperado: ";
  // An attempt limit of 0 sends nothing and still returns an error. A body that does not parse or
  // is one byte over the cap comes with status 200, yet it is neither retried nor followed by a
  // pacing pause.
  const std::vector<GetCase> cases = {
      {"no attempts allowed", {}, {}, 0, kMessageNoAnswer, false, 0},
      {"success paces 1.05 s", {}, {kPace}, 1, ""},
      {"six 503: back-off 1 2 4 8 16 then 20 after the last",
       {{503}, {503}, {503}, {503}, {503}, {503}},
       {s(1), s(2), s(4), s(8), s(16), s(20)},
       6,
       retried(503)},
      {"back-off stops growing at 20 s",
       {{500}, {502}, {504}, {503}, {503}, {503}, {503}},
       {s(1), s(2), s(4), s(8), s(16), s(20), s(20)},
       7,
       retried(503),
       false,
       7},
      {"two 503 then success", {{503}, {503}}, {s(1), s(2), kPace}, 3, ""},
      {"each retried status has its own number", {{500}, {502}, {504}}, {s(1), s(2), s(4), kPace}, 4, ""},
      {"501 is not retried", {{501}}, {}, 1, unexpected + "HTTP status server error (501 Not Implemented)", true},
      {"505 is not retried", {{505}}, {}, 1, unexpected + "HTTP status server error (505 HTTP Version", true},
      {"599 is not retried", {{599}}, {}, 1, unexpected + "HTTP status server error (599", true},
      {"404 names its code", {{404}}, {}, 1, unexpected + "HTTP status client error (404 Not Found)", true},
      {"401 fails at once", {{401}, {401}}, {}, 1, kMessage401},
      {"403 fails at once", {{403}}, {}, 1, kMessage403},
      {"401 after a retried 503", {{503}, {401}}, {s(1)}, 2, kMessage401},
      {"429 waits what it asks", {too_many("30")}, {s(30), kPace}, 2, ""},
      {"429 below 15 waits 15", {too_many("5")}, {s(15), kPace}, 2, ""},
      {"429 above 120 waits 120", {too_many("600")}, {s(120), kPace}, 2, ""},
      {"429 with a plus sign", {too_many("+45")}, {s(45), kPace}, 2, ""},
      {"429 with a negative wait", {too_many("-5")}, {s(60), kPace}, 2, ""},
      {"429 with a fraction", {too_many("2.5")}, {s(60), kPace}, 2, ""},
      {"429 with an HTTP date", {too_many("Wed, 21 Oct 2015 07:28:00 GMT")}, {s(60), kPace}, 2, ""},
      {"429 without the header", {too_many()}, {s(60), kPace}, 2, ""},
      {"429 with a wait beyond 64 bits", {too_many("18446744073709551616")}, {s(60), kPace}, 2, ""},
      {"429 does not advance the back-off", {too_many("20"), {503}, {503}}, {s(20), s(1), s(2), kPace}, 4, ""},
      {"429 between 503s keeps the back-off", {{503}, too_many("16"), {503}}, {s(1), s(16), s(2), kPace}, 4, ""},
      {"six 429 end with the last wait in the message",
       {too_many("30"), too_many("30"), too_many("30"), too_many("30"), too_many("30"), too_many("600")},
       {s(30), s(30), s(30), s(30), s(30), s(120)},
       6,
       rate_limited(120)},
      {"attempts out after a 503 and a 429", {{503}, too_many()}, {s(1), s(60)}, 2, rate_limited(60), false, 2},
      {"unparsable body: no pause, the reader's text", {{200, {}, "not json"}}, {}, 1,
       "[json.exception.parse_error.101]", true},
      {"redirects are followed", {{302, {{"Location", "/releases/77"}}}}, {kPace}, 2, ""},
      {"a body over the cap is not asked again", {{200, {}, std::string(kDiscogsReleaseBodyCap + 1, ' ')}}, {}, 1,
       "Discogs envio una respuesta demasiado grande: la respuesta supera el limite de 4 MiB."},
      {"a body echoing the request keeps the token out of the text",
       {{200, {}, R"({"echo": "Authorization: Discogs token=t0k3n)"}}, {}, 1,
       "[json.exception.parse_error.101] parse error at line 1, column 45: syntax error while parsing value - "
       "invalid string: missing closing quote; last read: '\"Authorization: Discogs token=***'"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own path, from /releases/1001 upwards, so rules left unused by one case
    // cannot answer the next.
    std::string path = "/releases/" + std::to_string(1000 + ++n);
    fake->set_control(script(path, c.answers));
    ClockScope clock;
    // A placeholder error that the lambda overwrites; if the call were never made, its text would
    // show in the failed check.
    Result<json> r = fail("not run");
    // The token is the same text that the echoing case puts in its body. Changing it only here
    // would leave nothing in that error for the masking to replace.
    auto sent =
        requests_during([&] { r = discogs_get(client, fake->base() + path, "t0k3n", std::nullopt, c.max_attempts); });
    EXPECT_EQ(clock.taken_pauses(), c.pauses);
    EXPECT_EQ(sent.size(), c.requests);
    if (c.message.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_TRUE(r->is_object());
    } else {
      ASSERT_FALSE(r.ok());
      // Prefixes serve the cases whose message goes on with details from the HTTP or JSON layer;
      // all others must match in full.
      if (c.message_is_prefix) EXPECT_EQ(r.error().rfind(c.message, 0), 0u) << r.error();
      else EXPECT_EQ(r.error(), c.message);
    }
  }
}

// The header counts only if it is digits with at most one leading plus and fits in 64 unsigned
// bits; the value is then held between 15 and 120. Anything else, blanks and a minus included,
// gives 60. At the edge, 18446744073709551615 still fits and becomes 120, while one more does not
// fit and gives 60.
TEST(RetryAfter, Rule) {
  const std::vector<std::pair<std::optional<std::string>, int64_t>> cases = {
      {"30", 30}, {"5", 15},  {"15", 15}, {"120", 120}, {"121", 120}, {"600", 120},
      {"+45", 45}, {"0", 15}, {"00030", 30},
      {std::nullopt, 60}, {"", 60}, {"+", 60}, {"-", 60}, {"-5", 60}, {" 30", 60}, {"30 ", 60}, {"2.5", 60},
      {"Wed, 21 Oct 2015 07:28:00 GMT", 60}, {"18446744073709551615", 120}, {"18446744073709551616", 60},
      {"3\t", 60}, {std::string("3\x01", 2), 60}, {"3\xc3\xa9", 60}, {"++3", 60},
  };
  for (const auto& [header, wait] : cases) {
    SCOPED_TRACE(header.value_or("<none>"));
    std::optional<std::string_view> v;
    // The view points into the string held by the table, which outlives the call. A missing header
    // stays nullopt and is thus tested apart from an empty one.
    if (header) v = *header;
    EXPECT_EQ(retry_after_wait(v), s(wait));
  }
}

// Unlike Retry-After, this number may be negative: any whole number up to 3 gives five seconds,
// and 4 or more gives the usual pause. Text that is no whole number, or does not fit in 64 signed
// bits, also gives the usual pause. So -9223372036854775808 waits five seconds, but one lower
// waits 1.05.
TEST(Pacing, Rule) {
  const std::vector<std::pair<std::optional<std::string>, Millis>> cases = {
      {"3", s(5)},     {"4", kPace},  {"0", s(5)},          {"-1", s(5)},     {"+3", s(5)},
      {"60", kPace},   {"abc", kPace}, {std::nullopt, kPace}, {"", kPace},      {"-", kPace},
      {"3.0", kPace},  {" 3", kPace}, {"-9223372036854775808", s(5)}, {"-9223372036854775809", kPace},
      {"9223372036854775808", kPace}, {"3\x7f", kPace},
  };
  for (const auto& [header, pause] : cases) {
    SCOPED_TRACE(header.value_or("<none>"));
    std::optional<std::string_view> v;
    if (header) v = *header;
    EXPECT_EQ(pacing_pause(v), pause);
  }
}

TEST_F(DiscogsGet, PacesByTheRemainingRequestsOfTheReply) {
  const std::vector<std::pair<std::string, Millis>> cases = {
      {"3", s(5)}, {"4", kPace}, {"-1", s(5)}, {"abc", kPace}, {"0", s(5)}, {"25", kPace}};
  for (const auto& [remaining, pause] : cases) {
    SCOPED_TRACE(remaining);
    // Status 0 keeps the fake's normal release as the reply, so only the added header can change
    // the pause.
    fake->set_control(script("/releases/5", {{0, {{"X-Discogs-Ratelimit-Remaining", remaining}}}}));
    ClockScope clock;
    auto r = discogs_get(client, fake->base() + "/releases/5", "tok", std::nullopt, kDiscogsAttempts);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(clock.taken_pauses(), std::vector<Millis>{pause});
  }
  // A failed status takes no pacing pause, whatever it reports.
  fake->set_control(script("/releases/5", {{404, {{"X-Discogs-Ratelimit-Remaining", "1"}}}}));
  // The scopes used above ended with their loop turns, so this one records the failed call alone.
  ClockScope clock;
  EXPECT_FALSE(discogs_get(client, fake->base() + "/releases/5", "tok", std::nullopt, 6).ok());
  EXPECT_TRUE(clock.taken_pauses().empty());
}

// A body of null is valid JSON, so the call succeeds with a null value and is paced like any other
// success. Callers therefore cannot take ok() to mean that they hold an object.
TEST_F(DiscogsGet, NullBodyIsAValue) {
  fake->set_control(script("/releases/6", {{200, {}, "null"}}));
  ClockScope clock;
  auto r = discogs_get(client, fake->base() + "/releases/6", "tok", std::nullopt, 6);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(clock.taken_pauses(), std::vector<Millis>{kPace});
}

TEST_F(DiscogsGet, SendsTheTokenUserAgentAndQueryInOrder) {
  fake->set_control(json::array());
  ClockScope clock;
  // The format key appears twice and both values must be sent, in the order given, so the
  // parameters have to stay a list of pairs; a map would merge or reorder them.
  QueryParams q = {{"per_page", "50"}, {"genre", "Rock & Roll"}, {"format", "Vinyl"}, {"format", "CD"},
                   {"style", "Drum n Bass/ñ"}};
  auto sent = requests_during([&] {
    ASSERT_TRUE(discogs_get(client, fake->base() + "/database/search", "abc123", q, 6).ok());
    // This address already has a query, so the parameters must be joined with & after x=1 and not
    // with a second question mark.
    ASSERT_TRUE(discogs_get(client, fake->base() + "/database/search?x=1", "abc123", q, 6).ok());
    // An empty parameter list must leave the query empty, just as passing no list would.
    ASSERT_TRUE(discogs_get(client, fake->base() + "/releases/9", "abc123", QueryParams{}, 6).ok());
  });
  ASSERT_EQ(sent.size(), 3u);
  // Form encoding: a blank becomes +, the & inside a value becomes %26 so that it does not split
  // the pair, / becomes %2F, and ñ becomes its two UTF-8 bytes, %C3%B1.
  EXPECT_EQ(sent[0]["raw_query"], "per_page=50&genre=Rock+%26+Roll&format=Vinyl&format=CD&style=Drum+n+Bass%2F%C3%B1");
  EXPECT_EQ(sent[1]["raw_query"],
            "x=1&per_page=50&genre=Rock+%26+Roll&format=Vinyl&format=CD&style=Drum+n+Bass%2F%C3%B1");
  EXPECT_EQ(sent[2]["raw_query"], "");
  for (const auto& r : sent) {
    EXPECT_EQ(r["headers"]["authorization"], "Discogs token=abc123");
    EXPECT_EQ(r["headers"]["user-agent"], "TovenalDesktop/0.1");
  }
}

TEST_F(DiscogsGet, RefusesATokenWithControlCharacters) {
  fake->set_control(json::array());
  // The length 7 is needed for the token with the zero byte: built from the literal alone, the
  // string would end at "abc" and be an acceptable token.
  for (const std::string& token : std::vector<std::string>{"abc\r\nX-Evil: 1", std::string("abc\0def", 7), "abc\tdef", "abc\x7f"}) {
    ClockScope clock;
    auto sent = requests_during([&] {
      auto r = discogs_get(client, fake->base() + "/releases/1", token, std::nullopt, 6);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), kMessageBadToken);
      EXPECT_EQ(r.kind(), ErrorKind::TokenRejected);
    });
    // The refusal comes before any request or pause, since a retry could not change the outcome.
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(clock.taken_pauses().empty());
  }
}

TEST_F(DiscogsGet, ConnectionRefusedPausesOnceAndFails) {
  ClockScope clock;
  int port = test_support::closed_port();
  auto r = discogs_get(client, "http://127.0.0.1:" + std::to_string(port) + "/releases/1", "tok", std::nullopt, 6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("No se pudo conectar con Discogs: ", 0), 0u) << r.error();
  // The message must name the port, so the user can see which address refused the connection.
  EXPECT_NE(r.error().find(std::to_string(port)), std::string::npos) << r.error();
  // Six attempts are allowed, but a refused connection ends the call after one. The first back-off
  // step is still taken before the error is returned.
  EXPECT_EQ(clock.taken_pauses(), std::vector<Millis>{s(1)});
}

TEST_F(DiscogsGet, ConnectionFailureAfterRetriesPausesTheCurrentBackOff) {
  json rules = script("/releases/8", {{503}, {503}});
  // This rule has no times limit and comes after the two 503 rules, so it closes each connection
  // once those are spent.
  rules.push_back({{"path", "/releases/8"}, {"close", true}});
  fake->set_control(rules);
  ClockScope clock;
  auto r = discogs_get(client, fake->base() + "/releases/8", "tok", std::nullopt, 6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("No se pudo conectar con Discogs: ", 0), 0u) << r.error();
  // The first two pauses belong to the 503 replies. The closed connection then takes the step that
  // the back-off has reached, 4 s, and is not tried again.
  EXPECT_EQ(clock.taken_pauses(), (std::vector<Millis>{s(1), s(2), s(4)}));
}

// The failure carries the status of the reply it is about apart from its kind; a failure with
// no reply behind it carries none, also after statuses came before it.
TEST_F(DiscogsGet, TheErrorCarriesTheStatusOfTheReplyItIsAbout) {
  // An address where nothing listens, for the last check: there no reply has come at all, unlike
  // the case that closes after two 503.
  const std::string closed = "http://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/releases/1";
  struct Case {
    std::string name;
    std::vector<Answer> answers;
    bool close_after = false;  // the connection closes once the answers are spent
    uint32_t attempts = kDiscogsAttempts;
    ErrorKind kind;
    // The status of the last reply, not of the first failure: a 503 followed by a 429 gives 429. A
    // reply that arrived but could not be parsed keeps its 200, and 0 means that the failure has
    // no reply.
    long status;
  } cases[] = {
      {"404", {{404}}, false, kDiscogsAttempts, ErrorKind::Internal, 404},
      {"401", {{401}}, false, kDiscogsAttempts, ErrorKind::TokenRejected, 401},
      {"503 through every attempt", {{503}, {503}}, false, 2, ErrorKind::Unavailable, 503},
      {"a 429 after a 503 ends the attempts", {{503}, too_many("20")}, false, 2, ErrorKind::Unavailable, 429},
      {"a body that is not JSON", {{200, json::object(), "not json"}}, false, kDiscogsAttempts, ErrorKind::Internal,
       200},
      {"a closed connection after two 503", {{503}, {503}}, true, kDiscogsAttempts, ErrorKind::Unreachable, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The distance from the start of the array is the case's index, giving status-0, status-1 and
    // so on. This works only while c is a reference into cases; a copy would have an unrelated
    // address.
    const std::string path = "/releases/status-" + std::to_string(&c - cases);
    json rules = script(path, c.answers);
    // Added last and without a times limit, so it takes effect only when the scripted answers have
    // been used up.
    if (c.close_after) rules.push_back({{"path", path}, {"close", true}});
    fake->set_control(rules);
    ClockScope clock;
    auto r = discogs_get(client, fake->base() + path, "tok", std::nullopt, c.attempts);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.kind(), c.kind);
    EXPECT_EQ(r.http_status(), c.status);
  }
  ClockScope clock;
  auto refused = discogs_get(client, closed, "tok", std::nullopt, kDiscogsAttempts);
  EXPECT_EQ(refused.kind(), ErrorKind::Unreachable);
  EXPECT_EQ(refused.http_status(), 0);
}

// The token goes only to https, or to plain http on this machine: any other address, one
// without a scheme or that does not parse included, is refused before anything is sent.
TEST_F(DiscogsGet, TheTokenGoesOnlyToHttpsOrThisMachine) {
  fake->set_control(json::array());
  // Takes what follows the last colon, which is the port only as long as the fake's base has no
  // path after it.
  const std::string port = fake->base().substr(fake->base().rfind(':') + 1);
  for (const std::string& address : {"http://0.0.0.0:" + port + "/releases/1", "ftp://127.0.0.1:" + port + "/releases/1",
                                     "127.0.0.1:" + port + "/releases/1", std::string("not an address")}) {
    ClockScope clock;
    auto sent = requests_during([&] {
      auto r = discogs_get(client, address, "tok", std::nullopt, 6);
      ASSERT_FALSE(r.ok()) << address;
      // The message differs from the one for a malformed token, but the kind is the same, so code
      // that looks only at the kind treats both alike.
      EXPECT_EQ(r.error(), kMessageInsecureDiscogsAddress) << address;
      EXPECT_EQ(r.kind(), ErrorKind::TokenRejected) << address;
    });
    EXPECT_TRUE(sent.empty()) << address;
    EXPECT_TRUE(clock.taken_pauses().empty()) << address;
  }
  // This machine by name or by address, and https anywhere, are asked.
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    ClockScope clock;
    auto sent = requests_during(
        [&] { EXPECT_TRUE(discogs_get(client, "http://" + host + ":" + port + "/releases/1", "tok", std::nullopt, 6).ok()); });
    EXPECT_EQ(sent.size(), 1u) << host;
  }
}

TEST_F(DiscogsGet, TimeoutsAreRetriedWithBackOff) {
  HttpClientOptions options;
  // Far shorter than the fake's delay, so a delayed reply is certain to time out. The fixture's
  // client keeps its own settings and is not used here.
  options.total_timeout = Millis(100);
  auto quick = make_http_client(options);
  ASSERT_TRUE(quick.ok());
  // Only the first two requests are slow. The third gets a normal reply in time, so the pauses are
  // 1 s, 2 s and then the pacing one.
  fake->set_control(json::array({{{"path", "/releases/9"}, {"delay", 1.0}, {"times", 2}, {"id", "slow-9"}}}));
  ClockScope clock;
  auto r = discogs_get(*quick, fake->base() + "/releases/9", "tok", std::nullopt, 6);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(clock.taken_pauses(), (std::vector<Millis>{s(1), s(2), kPace}));

  // Without a times limit every attempt is slow. The three allowed attempts take 1, 2 and 4 s, the
  // last one before the error is returned.
  fake->set_control(json::array({{{"path", "/releases/10"}, {"delay", 1.0}}}));
  ClockScope clock2;
  auto r2 = discogs_get(*quick, fake->base() + "/releases/10", "tok", std::nullopt, 3);
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error(), kMessageTimeout);
  EXPECT_EQ(clock2.taken_pauses(), (std::vector<Millis>{s(1), s(2), s(4)}));
}

// Scheme, host and port must all match, with the host compared without regard to case and 443
// taken as the default for https. A test on the leading text would wrongly accept
// api.discogs.com.evil.test. In an address with an @, the host is what follows it, so the same two
// names give opposite results depending on their order.
TEST(DiscogsAddress, SameOrigin) {
  const std::string base = "https://api.discogs.com";
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://api.discogs.com/releases/1", true},
      {"https://API.Discogs.com:443/releases/1", true},
      {"https://api.discogs.com", true},
      {"http://api.discogs.com/releases/1", false},
      {"https://api.discogs.com:8443/releases/1", false},
      {"https://api.discogs.com.evil.test/releases/1", false},
      {"https://evil.test/?https://api.discogs.com/", false},
      {"https://evil.test@api.discogs.com/releases/1", true},
      {"https://api.discogs.com@evil.test/releases/1", false},
      {"file:///etc/passwd", false},
      {"/releases/1", false},
      {"", false},
  };
  for (const auto& [address, same] : cases) EXPECT_EQ(is_discogs_api_address(address, base), same) << address;
}

}  // namespace

namespace {

// The user's cancel ends a retry's pause; the failure then says why it stopped.
TEST_F(DiscogsGet, CancelEndsTheRetryPausesWithTheirKind) {
  // Set before the call starts, yet one request is still expected: the flag takes effect at the
  // pause after a failed reply, not before the first request.
  std::atomic<bool> cancel{true};
  const std::vector<std::tuple<std::string, Answer, Millis>> cases = {
      {"429", {429, {{"Retry-After", "120"}}}, s(120)},
      {"503", {503}, s(1)},
  };
  for (const auto& [name, answer, pause] : cases) {
    SCOPED_TRACE(name);
    // A second failing answer is ready, so a call that ignored the flag would go on to a second
    // request and a further pause.
    fake->set_control(script("/releases/11", {answer, answer}));
    ClockScope clock;
    auto sent = requests_during([&] {
      auto r = discogs_get(client, fake->base() + "/releases/11", "tok", std::nullopt, 6, &cancel);
      ASSERT_FALSE(r.ok());
      // Without the flag these replies would end as Unavailable; the cancel has to replace that
      // kind, so callers can tell a stop by the user from a failure of the service.
      EXPECT_EQ(r.kind(), ErrorKind::Cancelled);
    });
    EXPECT_EQ(sent.size(), 1u);
    // The recorded pause has the full length asked for, 120 s or 1 s, even though the cancel cuts
    // it short.
    EXPECT_EQ(clock.taken_pauses(), std::vector<Millis>{pause});
  }
  // Without cancel the kinds tell the failures apart.
  ClockScope clock;
  // No flag is passed here, so the call reports the failure's own kind.
  auto refused = discogs_get(client, "http://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/r", "tok",
                             std::nullopt, 6);
  EXPECT_EQ(refused.kind(), ErrorKind::Unreachable);
  fake->set_control(script("/releases/12", {{401}}));
  EXPECT_EQ(discogs_get(client, fake->base() + "/releases/12", "tok", std::nullopt, 6).kind(),
            ErrorKind::TokenRejected);
}

}  // namespace
