// The Discover client: its reply records, the results it turns into releases, and its retry
// schedule against the loopback fake with the fake clock.
#include <gtest/gtest.h>

#include "net/http_client.hpp"
#include "support/clock_scope.hpp"
#include "sources/bandcamp_discover.hpp"
#include "support/fake_server.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::sources;
using platform::Millis;
using test_support::FakeServer;

namespace {

// The reader takes a whole reply text and gives either a record or an error. These checks fix
// which members may be left out, which may be null, and the exact wording of the refusals.
TEST(DiscoverReply, Reader) {
  // Space around the document is accepted. A missing result_count reads as 0 and a missing cursor
  // as no value, so a caller can't tell a missing count from a real 0.
  auto empty = read_discover_response(R"(  {"results":[]}  )");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->results.empty());
  EXPECT_EQ(empty->result_count, 0u);
  EXPECT_FALSE(empty->cursor.has_value());

  // A null track_count and an unknown member are both accepted. The image arrives as [5], the
  // array form of a struct, so its first element fills image_id.
  auto full = read_discover_response(
      R"({"results":[{"title":"T","item_url":"u","track_count":null,"price":{"amount":700},"primary_image":[5],
          "unknown":{"x":1}}],"result_count":120,"cursor":"abc"})");
  ASSERT_TRUE(full.ok()) << full.error();
  ASSERT_EQ(full->results.size(), 1u);
  EXPECT_EQ(full->results[0].price->amount, 700.0);
  EXPECT_EQ(full->results[0].primary_image->image_id, 5);
  EXPECT_EQ(full->cursor, "abc");

  // Missing and null are different here: result_count may be absent but not null. A repeated
  // member is refused instead of the last one winning, and an array standing for a struct needs
  // its full length, so [1] for a price with two fields fails.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"results":[],"result_count":null})", "invalid type: null, expected u64"},
      {R"({"results":null})", "invalid type: null, expected a sequence"},
      {R"({"result_count":-3})", "invalid value: integer `-3`, expected u64"},
      {R"({"result_count":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"results":[],"results":[]})", "duplicate field `results`"},
      {R"({"results":[{"title":"a","title":"b"}]})", "duplicate field `title`"},
      {R"({"results":[{"track_count":2.5}]})", "invalid type: floating point `2.5`, expected i64"},
      {R"({"results":["x"]})", "invalid type: string \"x\", expected struct DiscoverItem"},
      {R"({"results":[{"price":[1]}]})", "invalid length 1, expected struct DiscoverPrice with 2 elements"},
      {R"([[],0])", "invalid length 2, expected struct DiscoverResponse with 3 elements"},
      {R"(true)", "invalid type: boolean `true`, expected struct DiscoverResponse"},
  };
  for (const auto& [in, message] : refused) {
    auto r = read_discover_response(in);
    ASSERT_FALSE(r.ok()) << in;
    EXPECT_EQ(r.error(), message) << in;
  }
  // Text after a complete object fails the read, even though the object itself is valid.
  EXPECT_FALSE(read_discover_response(R"({"results":[]} x)").ok());
  EXPECT_FALSE(read_discover_response("<html>").ok());
  // The positional form of the whole reply: results, then count, then cursor. With three elements
  // it passes, while the two-element form above is refused.
  EXPECT_TRUE(read_discover_response(R"([[],7,null])").ok());
}

// The body is compared as one string, so key order and spacing count as well as values. A missing
// cursor is written as null, not left out.
TEST(DiscoverReply, RequestBody) {
  EXPECT_EQ(discover_request_body({"ambient", "drone"}, std::nullopt),
            R"({"category_id":0,"cursor":null,"followed_bands":false,"geoname_id":0,)"
            R"("include_result_types":["a"],"size":60,"slice":"top","tag_norm_names":["ambient","drone"],)"
            R"("time_facet_id":null})");
  EXPECT_NE(discover_request_body({"x"}, "c2").find(R"("cursor":"c2")"), std::string::npos);
}

// An item becomes a release only if its address is accepted. The first half varies the address
// alone, and the second half checks how the other fields are tidied.
TEST(DiscoverItemToRelease, AddressesAndFields) {
  BandcampSite site;
  // Builds an item with nothing but an address, so a missing result can be put down to that
  // address. Position 1 is arbitrary here.
  auto uri_of = [&](const char* url) {
    DiscoverItem item;
    item.item_url = url;
    auto r = discover_item_to_release(item, 1, site);
    return r ? std::optional<std::string>(r->uri) : std::nullopt;
  };
  // The host is lowercased, while the path keeps its case. Port, trailing slash, query and
  // fragment are dropped, so different links to one album give the same uri.
  EXPECT_EQ(uri_of("https://Artist.Bandcamp.com:8443/album/Night-Works/?from=discover#top"),
            "https://artist.bandcamp.com/album/Night-Works");
  // The bare domain counts as well as its subdomains, and http is rewritten to https.
  EXPECT_EQ(uri_of("http://bandcamp.com/track/one"), "https://bandcamp.com/track/one");
  EXPECT_EQ(uri_of("https://evil.com/album/x"), std::nullopt);
  // This host ends in the right letters but has no dot before them, so a plain suffix test would
  // wrongly let it through.
  EXPECT_EQ(uri_of("https://notbandcamp.com/album/x"), std::nullopt);
  // The path needs a name after the album part, and in the next case a merch path is refused even
  // on a good host.
  EXPECT_EQ(uri_of("https://a.bandcamp.com/album/"), std::nullopt);
  EXPECT_EQ(uri_of("https://a.bandcamp.com/merch/shirt"), std::nullopt);
  EXPECT_EQ(uri_of("/album/relative"), std::nullopt);

  DiscoverItem item;
  item.item_url = "https://a.bandcamp.com/track/song";
  // Runs of spaces and line breaks shrink to one space and the ends are trimmed. In the location
  // below, the single space before the comma therefore stays.
  item.title = "  Song \n Title ";
  item.band_name = "  The   Band ";
  item.release_date = "20 Mar 2015 00:00:00 GMT";
  item.band_location = "Oslo ,  Norway";
  item.track_count = 1;
  // The amount is in hundredths of the currency: 700 becomes a price of 7.0.
  item.price = DiscoverPrice{700, "EUR"};
  item.primary_image = DiscoverImage{123};
  auto r = discover_item_to_release(item, 7, site);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "Song Title");
  EXPECT_EQ(r->artist, "The Band");
  EXPECT_EQ(r->releaseType, "track");
  EXPECT_EQ(r->releaseDate, "20 Mar 2015 00:00:00 GMT");
  EXPECT_EQ(r->year, 2015);
  EXPECT_EQ(r->location, "Oslo , Norway");
  EXPECT_EQ(r->price, 7.0);
  EXPECT_EQ(r->currency, "EUR");
  EXPECT_EQ(r->thumb, "https://f4.bcbits.com/img/a123_10.jpg");
  EXPECT_EQ(r->supportersCountType, "unavailable");
  EXPECT_EQ(r->sourcePosition, 7u);

  item.album_artist = "";  // present, even empty, it wins over the band
  // Currency is carried over even when there is no amount. An image without an id gives an empty
  // thumb, not an address built around a missing number.
  item.price = DiscoverPrice{std::nullopt, "USD"};
  item.primary_image = DiscoverImage{};
  r = discover_item_to_release(item, 1, site);
  EXPECT_EQ(r->artist, "");
  EXPECT_FALSE(r->price.has_value());
  EXPECT_EQ(r->currency, "USD");
  EXPECT_EQ(r->thumb, "");
}

// The second argument is the attempt, counted from 0. A header made of whole seconds is used up to
// a limit of 120; otherwise the wait is 15 s times the attempt number counted from 1.
TEST(DiscoverRetryAfter, Rule) {
  using std::chrono::seconds;
  EXPECT_EQ(discover_retry_after("7", 0), seconds(7));
  EXPECT_EQ(discover_retry_after("+7", 0), seconds(7));
  EXPECT_EQ(discover_retry_after("600", 0), seconds(120));
  EXPECT_EQ(discover_retry_after("0", 0), seconds(0));
  // A negative, fractional, padded, dated, empty or overflowing value is treated as unusable, not
  // clamped. Attempt 2 then gives 15 * 3 = 45 s.
  for (const char* bad : {"-5", "7.5", " 7", "Wed, 21 Oct 2015 07:28:00 GMT", "", "99999999999999999999999"})
    EXPECT_EQ(discover_retry_after(bad, 2), seconds(45)) << bad;
  EXPECT_EQ(discover_retry_after(std::nullopt, 4), seconds(75));
}

// What one fetch left behind. The result starts as a failure, so a run that never stored an
// outcome can't pass for a success.
struct FetchRun {
  Result<DiscoverResponse> result = fail("not run");
  std::vector<std::string> waits;
  std::vector<int64_t> pauses;  // the long ones only: the random pacing pauses are checked apart
  size_t requests = 0;
};

// Runs one fetch against a new fake server and gathers its traces. The default cancel flag is made
// anew for each call, so no state leaks between runs.
FetchRun fetch_against(const json& scenario, const std::function<void(const std::string&)>& on_wait = {},
                       std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false)) {
  FakeServer fake("fake_bandcamp.py", scenario);
  auto site = bandcamp_site_from_url(fake.base());
  auto client = net::make_http_client(bandcamp_client_options(*site));
  // The clock scope must be open before the fetch starts, since the pauses are read from it
  // afterwards.
  test_support::ClockScope clock;
  FetchRun run;
  run.result = fetch_discover_page(
      *client, *site,
      [&](std::string m) {
        // The message is stored before the hook runs, so a hook that cancels still leaves its own
        // message in the list.
        run.waits.push_back(m);
        if (on_wait) on_wait(m);
      },
      cancel.get(), discover_request_body({"ambient"}, std::nullopt));
  // One second divides the two kinds of pause. The retry waits in these tests are 5 s or longer,
  // and anything shorter has to fall within the 200 to 450 ms pacing range.
  for (Millis p : clock.taken_pauses()) {
    if (p.count() >= 1000) run.pauses.push_back(p.count());
    else EXPECT_TRUE(p.count() >= 200 && p.count() <= 450) << p.count();
  }
  run.requests = fake.requests().size();
  return run;
}

// Members in extra are merged last, so they add to the rule or replace its status, path or times.
json discover_rule(int status, int times, json extra = json::object()) {
  json r = {{"path", "/api/discover/1/discover_web"}, {"status", status}, {"times", times}};
  r.update(extra);
  return r;
}

// Four 503 replies use up four of the five attempts, and the fifth gets the page. The common wait
// grows by 5 s per failure: 5, 10, 15, 20.
TEST(FetchDiscoverPage, ServerErrorsThenSuccess) {
  json scenario = {{"pages", {{{"results", {"a-1"}}, {"result_count", 1}}}},
                   {"rules", {discover_rule(503, 4)}}};
  auto run = fetch_against(scenario);
  ASSERT_TRUE(run.result.ok()) << run.result.error();
  EXPECT_EQ(run.result->results.size(), 1u);
  EXPECT_EQ(run.requests, 5u);
  EXPECT_EQ(run.waits, (std::vector<std::string>{"Fallo consultando Bandcamp, reintentando en 5s...",
                                                 "Fallo consultando Bandcamp, reintentando en 10s...",
                                                 "Fallo consultando Bandcamp, reintentando en 15s...",
                                                 "Fallo consultando Bandcamp, reintentando en 20s..."}));
  EXPECT_EQ(run.pauses, (std::vector<int64_t>{5000, 10000, 15000, 20000}));
}

TEST(FetchDiscoverPage, FailuresEndWithTheLastAttemptsText) {
  struct Case {
    json rules;
    std::string error;
  };
  // A 200 reply with an unreadable body is retried just like a server error. The 5 MiB reply ends
  // with the text for a failed query, not the one for an invalid reply.
  const Case cases[] = {
      {json::array({discover_rule(503, 5)}), "Bandcamp devolvió HTTP 503 Service Unavailable al descubrir releases."},
      {json::array({discover_rule(599, 5)}), "Bandcamp devolvió HTTP 599 <unknown status code> al descubrir releases."},
      {json::array({discover_rule(200, 5, {{"body", "<html>"}})}), "Respuesta de Bandcamp no válida: "},
      {json::array({discover_rule(200, 5, {{"body", R"({"results":[],"result_count":null})"}})}),
       "Respuesta de Bandcamp no válida: invalid type: null, expected u64"},
      {json::array({discover_rule(200, 5, {{"body", R"({"results":[],"pad":")" + std::string(5u << 20, 'x') + "\"}"}})}),
       "No se pudo consultar Bandcamp Discover: "},
  };
  for (const auto& c : cases) {
    auto run = fetch_against({{"rules", c.rules}});
    ASSERT_FALSE(run.result.ok());
    // Tests for a prefix, because some cases give only the fixed start of a message whose
    // remainder comes from the parser or client.
    EXPECT_EQ(run.result.error().rfind(c.error, 0), 0u) << run.result.error();
    EXPECT_EQ(run.requests, 5u);
    // Five requests but four pauses: these failures have no wait after the last attempt.
    EXPECT_EQ(run.pauses, (std::vector<int64_t>{5000, 10000, 15000, 20000}));
  }
}

// A 429 causes two waits in a row, its own and then the common one. The first reply gives 7 s and
// 5 s. The word "soon" is no number, so attempts 2 and 3 fall back to 30 s and 45 s, followed by
// 10 s and 15 s.
TEST(FetchDiscoverPage, TooManyRequestsTakesItsOwnWaitFirst) {
  json scenario = {{"pages", {{{"results", json::array()}}}},
                   {"rules", {discover_rule(429, 1, {{"headers", {{"Retry-After", "7"}}}}),
                              discover_rule(429, 2, {{"headers", {{"Retry-After", "soon"}}}})}}};
  auto run = fetch_against(scenario);
  ASSERT_TRUE(run.result.ok()) << run.result.error();
  EXPECT_EQ(run.waits, (std::vector<std::string>{
                           "Bandcamp limitó la tasa de peticiones, reintentando en 7s...",
                           "Fallo consultando Bandcamp, reintentando en 5s...",
                           "Bandcamp limitó la tasa de peticiones, reintentando en 30s...",
                           "Fallo consultando Bandcamp, reintentando en 10s...",
                           "Bandcamp limitó la tasa de peticiones, reintentando en 45s...",
                           "Fallo consultando Bandcamp, reintentando en 15s...",
                       }));
  EXPECT_EQ(run.pauses, (std::vector<int64_t>{7000, 5000, 30000, 10000, 45000, 15000}));

  // With no Retry-After header the fallback applies throughout, so the fifth attempt waits 15 * 5
  // = 75 s.
  auto limited = fetch_against({{"rules", {discover_rule(429, 5)}}});
  EXPECT_EQ(limited.result.error(), "Bandcamp está limitando las peticiones (HTTP 429).");
  EXPECT_EQ(limited.pauses.back(), 75000);  // the fifth 429 still waits, with no common wait after
}

TEST(FetchDiscoverPage, CancelDuringAWaitEndsTheCall) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto run = fetch_against({{"rules", {discover_rule(503, 5)}}},
                           [&](const std::string& m) {
                             // The 20 s message announces the wait after the fourth failure.
                             // Setting the flag there must stop the fifth request, which is why
                             // four are counted below.
                             if (m.find("20s") != std::string::npos) cancel->store(true);
                           },
                           cancel);
  ASSERT_FALSE(run.result.ok());
  EXPECT_EQ(run.result.error(), "cancelled");
  EXPECT_EQ(run.result.kind(), ErrorKind::Cancelled);
  EXPECT_EQ(run.requests, 4u);

  // With the flag already set on entry, the call ends before it sends anything.
  cancel->store(true);
  auto at_once = fetch_against({{"pages", json::array()}}, {}, cancel);
  EXPECT_EQ(at_once.result.error(), "cancelled");
  EXPECT_EQ(at_once.requests, 0u);
}

// Keeps its own server instead of using the helper, because it has to read the recorded request
// itself. It also shows that an empty wait callback and a null cancel flag are accepted.
TEST(FetchDiscoverPage, SendsTheBrowserHeadersAndTheBody) {
  json scenario = {{"pages", {{{"results", {"a-1"}}, {"result_count", 1}}}}};
  FakeServer fake("fake_bandcamp.py", scenario);
  auto site = bandcamp_site_from_url(fake.base());
  auto client = net::make_http_client(bandcamp_client_options(*site));
  test_support::ClockScope clock;
  auto r = fetch_discover_page(*client, *site, {}, nullptr, discover_request_body({"ambient"}, std::nullopt));
  ASSERT_TRUE(r.ok()) << r.error();
  auto req = fake.requests().at(0);
  EXPECT_EQ(req["method"], "POST");
  EXPECT_EQ(req["headers"]["content-type"], "application/json");
  EXPECT_EQ(req["headers"]["accept-language"], "en-US,en;q=0.8");
  EXPECT_NE(req["headers"]["user-agent"].get<std::string>().find("Chrome/131.0.0.0"), std::string::npos);
  // The body must arrive exactly as the caller built it.
  EXPECT_EQ(req["body"], discover_request_body({"ambient"}, std::nullopt));
  EXPECT_EQ(r->results.at(0).item_url, fake.base() + "/album/a-1");
}

}  // namespace
