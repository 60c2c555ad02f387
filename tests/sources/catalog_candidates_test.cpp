/*
 * Checks how the catalog client asks for a page of candidates and what it reports when that fails.
 * A single page request posts the filters, repeats timeouts and connection failures up to three
 * attempts, and turns the reply into a page or a Spanish message. A second layer reads a token
 * before each try and renews the session when it has expired. Most tests set up a fake service
 * with scripted replies, make the call, then compare the result with the requests the service saw
 * and the pauses the fake clock recorded. The fixture has to exist before the call, since its
 * clock does that recording.
 */
#include "sources/catalog_candidates.hpp"

#include <gtest/gtest.h>

#include "net/url.hpp"
#include "support/clock_scope.hpp"
#include "support/catalog_service_fake.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::sources;
using platform::Millis;
using records::SearchFilters;
using test_support::FakeCatalogService;

namespace {

// The texts name attempt 3/3 because a repeated failure is reported once, after the last attempt.
const std::string kTimeout3 =
    "No se pudo consultar el catalogo remoto: timeout en el intento 3/3. El servidor respondio demasiado lento.";
const std::string kConnect3 =
    "No se pudo consultar el catalogo remoto: fallo de conexion en el intento 3/3. Revisa el servidor remoto o la "
    "red.";
// Used when the server accepts the connection and then closes it. That counts as a failed send,
// not as the connection failure above.
const std::string kSend3 = "No se pudo consultar el catalogo remoto: request invalida en el intento 3/3.";
// Only the start of a message: the open bracket is followed by the reader's own detail, so tests
// compare this as a prefix.
const std::string kUnreadable = "No se pudo leer la respuesta del catalogo remoto: respuesta invalida o incompleta (";
const std::string kNoCandidates = "El catalogo remoto respondio, pero no devolvio candidatos validos.";
const std::string kStructure =
    "No se pudieron interpretar los candidatos remotos: estructura de datos inesperada (missing field `uri`)";

// The same filters are used to send a request and to work out the body expected from it.
SearchFilters some_filters() {
  SearchFilters f;
  f.year_start = 1970;
  f.year_end = 1979;
  f.genres = {"Rock"};
  return f;
}

// The clock is declared before the client, so it is in place first and, as members are destroyed
// in reverse order, outlives it.
struct Fixture {
  test_support::ClockScope clock;
  net::HttpClient client;
  // The default limit is 240 s, long enough not to interfere. The test that needs timeouts passes
  // a much shorter one.
  explicit Fixture(std::chrono::milliseconds timeout = std::chrono::milliseconds(240'000)) {
    net::HttpClientOptions o;
    o.total_timeout = timeout;
    auto made = net::make_http_client(o);
    client = std::move(*made);
  }
};

TEST(CatalogCandidates, RequestShapeAndPage) {
  FakeCatalogService fake(json{{"candidates", {1, 2, 3}}, {"total", 1234}});
  Fixture fx;
  // Spaces around the address and its trailing slashes are removed before the path is added. The
  // token isn't trimmed, so the header checked below keeps both of its spaces.
  auto page = request_candidate_page(fx.client, "  " + fake.base() + "//  ", 500, " tok ", some_filters());
  ASSERT_TRUE(page) << page.error();
  EXPECT_TRUE(page->candidates.empty());  // offset 500 is past the three
  page = request_candidate_page(fx.client, fake.base() + "/", 0, " tok ", some_filters());
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->candidates.size(), 3u);
  EXPECT_EQ(page->candidates[1].release_id, 2);
  EXPECT_EQ(page->candidates[1].title, "Release 2");
  // The total is the service's own figure, not the number of candidates received: 1234 against 3.
  EXPECT_EQ(page->total, 1234);
  EXPECT_FALSE(page->has_more);

  auto sent = fake.requests();
  ASSERT_EQ(sent.size(), 2u);
  // Both calls must reach the same path, although one address ended in two slashes and the other
  // in one.
  for (const auto& r : sent) {
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["path"], "/catalog/candidates");
    EXPECT_EQ(r["headers"]["authorization"], "Bearer  tok ");
    EXPECT_EQ(r["headers"]["content-type"], "application/json");
    EXPECT_EQ(r["headers"]["user-agent"], "TovenalDesktop/0.1");
    EXPECT_EQ(r["body"], records::write_search_filters_json(some_filters()));
  }
  // The caller picks the offset, while the page size of 500 is sent without being passed in.
  EXPECT_EQ(sent[0]["raw_query"], "offset=500&limit=500");
  EXPECT_EQ(sent[1]["raw_query"], "offset=0&limit=500");
  EXPECT_TRUE(fx.clock.taken_pauses().empty());
}

TEST(CatalogCandidates, ReadingTheReply) {
  // Three accepted shapes of one candidate: an object with a null year, an object with no year,
  // and an array read by position.
  const json three = json::array({{{"release_id", 1}, {"title", "a"}, {"artist", "b"}, {"country", "c"},
                                   {"uri", "u"}, {"thumb", "t"}, {"year", nullptr}},
                                  {{"release_id", 2}, {"title", "a"}, {"artist", "b"}, {"country", "c"},
                                   {"uri", "u"}, {"thumb", "t"}},
                                  {1, nullptr, "x", "y", 1999, "UK", "u", "t"}});
  // Only the second candidate is damaged, so the case shows that one bad element fails the page
  // instead of being skipped.
  json missing_uri = three;
  missing_uri[1].erase("uri");
  // The count, total and has_more defaults let the failing cases leave them out, as they are
  // compared only when a page is expected.
  struct Case {
    std::string name;
    json body;  // reply body (JSON, or text when a string)
    std::string error;  // empty: a page
    size_t count = 0;
    int64_t total = 0;
    bool has_more = false;
  };
  // A missing or fractional total falls back to the number of candidates, here 3, and has_more
  // holds only for a real true. With repeated members the last one decides, even over an earlier
  // malformed list. Broken JSON outranks a bad element seen before it. The padding alone is as
  // long as the page cap, so the JSON around it pushes that reply over.
  const std::vector<Case> cases = {
      {"empty items", {{"items", json::array()}}, "", 0, 0, false},
      {"no total", {{"items", three}, {"has_more", true}}, "", 3, 3, true},
      {"fractional total", {{"items", three}, {"total", 12.5}}, "", 3, 3, false},
      {"has_more not a boolean", {{"items", three}, {"has_more", "true"}}, "", 3, 3, false},
      {"no items", {{"total", 3}}, kNoCandidates},
      {"items not an array", {{"items", {{"a", 1}}}}, kNoCandidates},
      {"not an object", json::array({1}), kNoCandidates},
      {"bad element", {{"items", missing_uri}}, kStructure},
      {"not JSON", "<html>proxy</html>", kUnreadable},
      // The reply is read one candidate at a time; a repeated member still counts as read last.
      {"a later list replaces an earlier one", "{\"items\": [7], \"items\": " + three.dump() + ", \"total\": 1, \"total\": 9}", "", 3, 9, false},
      {"a later non-list replaces a list", "{\"items\": " + three.dump() + ", \"items\": {}}", kNoCandidates},
      {"a bad element before a parse error", "{\"items\": [7, ", kUnreadable},
      {"a reply over the page cap", R"({"items":[],"pad":")" + std::string(kCandidatePageBodyCap, 'x') + "\"}",
       kUnreadable + "la respuesta supera el limite de 8 MiB)"},
      // The service echoes the token where the reader's texts would quote it back.
      {"a body cut in the middle of an echoed token", R"({"echo": "Bearer tok)",
       kUnreadable + "[json.exception.parse_error.101] parse error at line 1, column 21: syntax error while "
                     "parsing value - invalid string: missing closing quote; last read: '\"Bearer ***')"},
      {"a candidate field holding the token", R"({"items": [{"release_id": "Bearer tok"}]})",
       "No se pudieron interpretar los candidatos remotos: estructura de datos inesperada (invalid type: string "
       "\"Bearer ***\", expected i64)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCatalogService fake(json{{"rules", {{{"path", "/catalog/candidates"}, {"status", 200}, {"body", c.body}}}}});
    Fixture fx;
    auto page = request_candidate_page(fx.client, fake.base(), 0, "tok", some_filters());
    // An unusable reply isn't asked for again, so each case costs one request.
    EXPECT_EQ(fake.requests().size(), 1u);
    if (c.error.empty()) {
      ASSERT_TRUE(page) << page.error();
      EXPECT_EQ(page->candidates.size(), c.count);
      EXPECT_EQ(page->total, c.total);
      EXPECT_EQ(page->has_more, c.has_more);
    } else {
      ASSERT_FALSE(page);
      // Cuts the message to the expected length, so an entry may hold either a full text or just
      // its fixed start.
      EXPECT_EQ(page.error().substr(0, c.error.size()), c.error);
      // The token must not show up in any failure text, including those that quote part of the
      // reply.
      EXPECT_EQ(page.error().find("tok"), std::string::npos) << page.error();
    }
  }
}

// Separates failures worth repeating from final ones. Timeouts and closed connections are tried
// three times, with pauses of 1200 and 2400 ms. A body that breaks off, or an HTTP error status,
// ends the call after one request.
TEST(CatalogCandidates, AttemptsPausesAndTexts) {
  const std::string big(2000, 'x');
  struct Case {
    std::string name;
    json rules;
    std::string error;       // empty: a page
    size_t requests;
    std::vector<Millis> pauses;
  };
  // Adds the path shared by all these rules, so that each case lists only how the reply
  // misbehaves.
  auto on_page = [](json rule) {
    rule["path"] = "/catalog/candidates";
    return rule;
  };
  const std::vector<Case> cases = {
      {"three timeouts", json::array({on_page({{"delay", 2}})}), kTimeout3, 3, {Millis(1200), Millis(2400)}},
      {"three closed connections", json::array({on_page({{"close", true}})}), kSend3, 3, {Millis(1200), Millis(2400)}},
      {"closed once, then a page", json::array({on_page({{"close", true}, {"times", 1}})}), "", 2, {Millis(1200)}},
      {"a body that breaks off is not asked again", json::array({on_page({{"truncate", true}})}), kUnreadable, 1, {}},
      {"500, not retried",
       json::array({on_page({{"status", 500}, {"body", "fallo interno"}})}),
       "El catalogo remoto devolvio un error HTTP 500: Internal Server Error",
       1,
       {}},
      // The page may echo the request: only its status is told.
      {"an error page that echoes the request headers",
       json::array({on_page({{"status", 503}, {"body", "<pre>Authorization: Bearer tok\n" + big + "</pre>"}})}),
       "El catalogo remoto devolvio un error HTTP 503: Service Unavailable",
       1,
       {}},
      {"401", json::array({on_page({{"status", 401}})}), kMessageSessionExpired, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCatalogService fake(json{{"candidates", {7}}, {"rules", c.rules}});
    // The limit of 300 ms is what turns the delayed reply into a timeout.
    Fixture fx(std::chrono::milliseconds(300));
    auto page = request_candidate_page(fx.client, fake.base(), 0, "tok", some_filters());
    if (c.error.empty()) {
      ASSERT_TRUE(page) << page.error();
      EXPECT_EQ(page->candidates.size(), 1u);
    } else {
      ASSERT_FALSE(page);
      EXPECT_EQ(page.error().substr(0, c.error.size()), c.error);
      // An empty detail would add just the closing bracket, one character. Requiring more than
      // that proves the message says something about the cause.
      if (c.error == kUnreadable) {
        EXPECT_GT(page.error().size(), c.error.size() + 1);
      } else {
        // Compared in full, so a message with part of an error page added to it would fail here.
        EXPECT_EQ(page.error(), c.error);
      }
    }
    EXPECT_EQ(fake.requests().size(), c.requests);
    EXPECT_EQ(fx.clock.taken_pauses(), c.pauses);
  }
}

TEST(CatalogCandidates, NoServerAndOtherClientFailures) {
  Fixture fx;
  // Nothing listens on this port, so the connection itself fails. It is retried with the same two
  // pauses as a timeout.
  auto refused = request_candidate_page(
      fx.client, "http://127.0.0.1:" + std::to_string(test_support::closed_port()), 0, "tok", some_filters());
  EXPECT_EQ(refused.error(), kConnect3);
  EXPECT_EQ(fx.clock.taken_pauses(), (std::vector<Millis>{Millis(1200), Millis(2400)}));

  // A token that would split the header is never sent; the client's own text is quoted.
  FakeCatalogService fake(json{{"candidates", {7}}});
  // The line break inside the token makes the client reject the request by itself. The message
  // still names attempt 3/3, and the service sees no request.
  auto bad = request_candidate_page(fx.client, fake.base(), 0, "a\r\nX-Evil: 1", some_filters());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("No se pudo consultar el catalogo remoto en el intento 3/3: ", 0), 0u) << bad.error();
  EXPECT_TRUE(fake.requests().empty());
}

// Any https host is allowed, but plain http is accepted only for this machine. The scheme is
// matched without regard to case, and an address with no scheme or no host is refused.
TEST(CatalogCandidates, TheTokenGoesOnlyToHttpsOrThisMachine) {
  struct Case {
    std::string base;
    bool allowed;
  };
  for (const auto& c : std::vector<Case>{{"https://catalog.example", true},
                                         {"HTTPS://catalog.example/api", true},
                                         {"http://127.0.0.1:8080", true},
                                         {"http://localhost/api", true},
                                         {"http://[::1]:9000", true},
                                         {"http://catalog.example", false},
                                         {"http://127.0.0.1.evil.example", false},
                                         {"http://127.0.0.1@evil.example", false},
                                         {"http://localhost.evil.example:80", false},
                                         {"127.0.0.1:8080", false},
                                         {"ftp://catalog.example", false},
                                         {"https://", false},
                                         {"", false}}) {
    EXPECT_EQ(net::token_address_allowed(c.base), c.allowed) << c.base;
  }
  FakeCatalogService fake(json{{"candidates", {7}}});
  Fixture fx;
  // The service is running at this address, so the refusal can come only from the missing scheme.
  // It happens before the first attempt, hence no request and no pause.
  std::string no_scheme = fake.base().substr(std::string("http://").size());
  auto page = request_candidate_page(fx.client, no_scheme, 0, "tok", some_filters());
  EXPECT_EQ(page.error(), kMessageInsecureCatalogAddress);
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_TRUE(fx.clock.taken_pauses().empty());
}

// Tokens are numbered in the order they are read, and the service accepts just the one whose
// number equals refusals. With 1, t0 gets a 401, the call waits 2 s, and t1 gets the page. With 3,
// t0, t1 and t2 are refused and the call gives up before t3 is read.
TEST(CatalogCandidates, SessionRenewal) {
  struct Case {
    std::string name;
    int refusals;  // 401 replies before the service accepts the renewed token
    size_t renewals;
    std::vector<Millis> pauses;
    bool page;
  };
  for (const auto& c : std::vector<Case>{{"renewed once", 1, 1, {Millis(2000)}, true},
                                         {"renewed twice", 2, 2, {Millis(2000), Millis(4000)}, true},
                                         {"expired three times", 3, 2, {Millis(2000), Millis(4000)}, false}}) {
    SCOPED_TRACE(c.name);
    FakeCatalogService fake(json{{"candidates", {7}}, {"valid_tokens", {"t" + std::to_string(c.refusals)}}});
    Fixture fx;
    int reads = 0;
    std::vector<std::string> read_tokens;
    size_t renewals = 0;
    // A session is a pair of callbacks: one supplies the current token, the other is told that a
    // renewal is starting.
    CandidateSession session{
        [&]() -> Result<platform::Secret> {
          // Notes the token before the counter moves on, so the list matches what is returned.
          read_tokens.push_back("t" + std::to_string(reads));
          return platform::Secret("t" + std::to_string(reads++));
        },
        [&] {
          // The notice goes out before the wait.
          EXPECT_EQ(fx.clock.taken_pauses().size(), renewals);
          ++renewals;
        }};
    auto page = fetch_candidate_page(fx.client, fake.base(), 0, some_filters(), session);
    EXPECT_EQ(page.ok(), c.page) << (page ? "" : page.error());
    if (!c.page) {
      EXPECT_EQ(page.error(), kMessageSessionExpired);
    }
    EXPECT_EQ(renewals, c.renewals);
    EXPECT_EQ(fx.clock.taken_pauses(), c.pauses);
    auto sent = fake.requests();
    // The sizes must agree before the loop, which uses one index for both lists. It then proves
    // that each request carried the token read just for it.
    ASSERT_EQ(sent.size(), read_tokens.size());
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i]["headers"]["authorization"], "Bearer " + read_tokens[i]);
  }
}

// A 500 goes back to the caller as it is, with no renewal notice. The session layer reacts to an
// expired session, not to failures in general.
TEST(CatalogCandidates, OnlyAnExpiredSessionIsRenewed) {
  FakeCatalogService fake(json{{"rules", {{{"path", "/catalog/candidates"}, {"status", 500}, {"body", "x"}}}}});
  Fixture fx;
  size_t renewals = 0;
  CandidateSession session{[]() -> Result<platform::Secret> { return platform::Secret("tok"); }, [&] { ++renewals; }};
  auto page = fetch_candidate_page(fx.client, fake.base(), 0, some_filters(), session);
  EXPECT_EQ(page.error(), "El catalogo remoto devolvio un error HTTP 500: Internal Server Error");
  EXPECT_EQ(renewals, 0u);

  // When the token can't be read, that error is returned unchanged and no request goes out.
  CandidateSession broken{
      []() -> Result<platform::Secret> { return fail("No se pudo leer la sesion renovada de la busqueda"); },
      [] {}};
  page = fetch_candidate_page(fx.client, fake.base(), 0, some_filters(), broken);
  EXPECT_EQ(page.error(), "No se pudo leer la sesion renovada de la busqueda");
  // The one request counted here is from the first call, so the broken session added none.
  EXPECT_EQ(fake.requests().size(), 1u);
}

}  // namespace
