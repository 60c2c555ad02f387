// Album and track pages: the parser on small real-shaped pages, and the detail stream's
// fetches (acceptance, retries, cancel, four in flight) against the loopback fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "support/clock_scope.hpp"
#include "sources/bandcamp_album.hpp"
#include "sources/bandcamp_album_page.hpp"
#include "support/bandcamp_fixture.hpp"
#include "support/fake_server.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::sources;
using test_support::bandcamp_fixture;
using records::BandcampRelease;
using test_support::FakeServer;

namespace {

// Checks how an album or track page fills in a release that discovery has already described, and
// how the detail stream fetches such pages. The page tests parse a fixture over discovered() and
// tell from each field whether the page replaced it, cleared it or left it alone. Most stream
// tests go through run_stream(), which pushes releases with their positions and takes results
// until the stream gives none. The cancel flag, the pauses recorded by the clock scope and the
// fake's request log then show what happened between the push and the result.
BandcampRelease discovered() {
  BandcampRelease r;
  r.title = "From Discover";
  r.uri = "https://artist.bandcamp.com/album/x";
  r.releaseType = "album";
  r.releaseDate = "20 Mar 2015";
  r.year = 2015;
  r.location = "Berlin";
  r.price = 9.0;
  r.currency = "EUR";
  r.trackCount = 8;
  r.thumb = "https://f4.bcbits.com/img/a1_10.jpg";
  r.supportersCountType = "unavailable";
  r.sourcePosition = 4;
  return r;
}

TEST(AlbumPage, FullPage) {
  auto r = parse_bandcamp_album_page(discovered(), bandcamp_fixture("album_full.html"), {"deep-house", "techno", "ambient"});
  EXPECT_EQ(r.title, "Selected Works");
  EXPECT_EQ(r.artist, "The Artist");
  EXPECT_EQ(r.thumb, "https://f4.bcbits.com/img/a999_5.jpg");
  EXPECT_EQ(r.description, "Nine pieces for tape and voice.");
  EXPECT_EQ(r.tags, (std::vector<std::string>{"Ambient", "Deep House", "Minimal"}));
  // Matches keep the spelling and order of the requested tags, not the page's: deep-house comes
  // before ambient because it was asked for first, and techno drops out because the page lacks it.
  EXPECT_EQ(r.matchedTags, (std::vector<std::string>{"deep-house", "ambient"}));
  EXPECT_EQ(r.location, "Leeds, UK");
  EXPECT_EQ(r.label, "Quiet Label");
  EXPECT_EQ(r.releaseDate, "12 March 2019");  // the later JSON-LD node wins
  EXPECT_EQ(r.year, 2019);
  EXPECT_EQ(r.price, 7.5);
  EXPECT_EQ(r.currency, "USD");
  EXPECT_EQ(r.trackCount, 3);
  EXPECT_EQ(r.supportersCount, 12);
  EXPECT_EQ(r.supportersCountType, "visible_lower_bound");
  // The address and the position stay as discovery gave them, so a parsed release can still be
  // matched to its place in the search.
  EXPECT_EQ(r.uri, discovered().uri);
  EXPECT_EQ(r.sourcePosition, 4u);
  EXPECT_EQ(r.error, "");
}

TEST(AlbumPage, MissingAndMalformedParts) {
  BandcampRelease before = discovered();
  before.tags = {"from", "discover"};
  before.matchedTags = {"x"};
  auto r = parse_bandcamp_album_page(before, bandcamp_fixture("album_sparse.html"), {"ambient"});
  EXPECT_EQ(r.title, "Untitled Tape");
  EXPECT_EQ(r.thumb, before.thumb);  // an http cover never replaces it
  EXPECT_EQ(r.description, "");
  // Tags are replaced even by nothing: the ones set above from discovery must not outlive a page
  // that has none, and their matches go with them.
  EXPECT_TRUE(r.tags.empty());
  EXPECT_TRUE(r.matchedTags.empty());
  EXPECT_EQ(r.location, "Berlin");
  EXPECT_EQ(r.label, "");
  EXPECT_EQ(r.releaseDate, "spring, no year");
  EXPECT_EQ(r.year, 2011);  // from the credits once JSON-LD left it without one
  // Price and currency part ways here: discovery's 9.0 is cleared when the page gives no usable
  // price, while its EUR stays.
  EXPECT_FALSE(r.price.has_value());
  EXPECT_EQ(r.currency, "EUR");
  EXPECT_FALSE(r.supportersCount.has_value());
  EXPECT_EQ(r.supportersCountType, "unavailable");

  // An empty page follows the same split: the title survives and the tags are emptied.
  auto empty = parse_bandcamp_album_page(before, "", {"ambient"});
  EXPECT_EQ(empty.title, before.title);
  EXPECT_TRUE(empty.tags.empty());
}

TEST(AlbumPage, TrackPage) {
  auto r = parse_bandcamp_album_page(discovered(), bandcamp_fixture("track_page.html"), {});
  // The title itself contains ", by ", so the artist has to come out as Three without the title
  // being cut at its own "by".
  EXPECT_EQ(r.title, "Part One, by Two");
  EXPECT_EQ(r.artist, "Three");
  EXPECT_EQ(r.location, "Somewhere Else");
  EXPECT_EQ(r.label, "The Band");
  EXPECT_EQ(r.releaseDate, "2008-05-01T00:00:00Z");
  EXPECT_EQ(r.year, 2008);
  EXPECT_FALSE(r.price.has_value());  // offers given as an array
  EXPECT_EQ(r.currency, "EUR");
  EXPECT_EQ(r.trackCount, 8);
  EXPECT_EQ(r.supportersCount, 2);
  EXPECT_EQ(r.supportersCountType, "public_collectors_exact");

  // discovered() has no artist, which let the page supply one above. An artist that is already
  // known wins over the page's.
  BandcampRelease named = discovered();
  named.artist = "Known";
  EXPECT_EQ(parse_bandcamp_album_page(named, bandcamp_fixture("track_page.html"), {}).artist, "Known");
}

TEST(AlbumPage, PriceTexts) {
  // The argument is pasted in as raw JSON, so the inner quotes decide between a string price and a
  // number. The release starts with a price of 9.0, so an absent result also proves that the old
  // price was cleared.
  auto price_of = [](const std::string& price) {
    std::string page = R"(<script type="application/ld+json">{"offers":{"price":)" + price + "}}</script>";
    return parse_bandcamp_album_page(discovered(), page, {}).price;
  };
  EXPECT_EQ(price_of("\"7.50\""), 7.5);
  EXPECT_EQ(price_of("\"+2e1\""), 20.0);
  EXPECT_EQ(price_of("7"), 7.0);
  // The text "Infinity" parses to a real infinite value, so a price that is present need not be
  // finite.
  EXPECT_TRUE(std::isinf(*price_of("\"Infinity\"")));
  // A string price must be a number from end to end: a leading space or a trailing currency
  // refuses it whole rather than yielding the 7. JSON null and booleans count as no price.
  for (const char* absent : {"\"\"", "\" 7\"", "\"7 EUR\"", "null", "true"})
    EXPECT_FALSE(price_of(absent).has_value()) << absent;
}

TEST(AlbumPage, SelectorListsComeBackInDocumentOrderOnce) {
  HtmlDoc doc = parse_html(
      R"(<a class="tag" href="/tag/b">B</a><div class="tralbum-tags"><a class="tag" href="/tag/a">A</a>)"
      R"(<a href="/x">C</a></div><a href="/tag/d">D</a>)");
  std::set<std::string> seen;
  // The selectors overlap: B matches the first and third, A matches all three, C only the second
  // and D only the third. Each text must still come out once.
  EXPECT_EQ(collect_unique_element_texts(doc, "a.tag, .tralbum-tags a, a[href*='/tag/']", seen),
            (std::vector<std::string>{"B", "A", "C", "D"}));
  // A malformed selector gives an empty result instead of an exception.
  EXPECT_TRUE(html_select(doc, "a[[").empty());
  // The hyphen in a tag matches a space in the text, and the tag may sit in the middle of a longer
  // text.
  EXPECT_TRUE(tag_matches_text("lo-fi", "chill lo fi beats"));
  EXPECT_FALSE(tag_matches_text("techno", "minimal"));
}

TEST(AlbumReply, Acceptance) {
  // No failure means the reply is accepted. The shortest accepted body is 4000 bytes; one byte
  // less is refused even with status 200.
  EXPECT_FALSE(album_reply_failure(200, std::string(4000, 'x')));
  EXPECT_EQ(album_reply_failure(200, std::string(3999, 'x')), "HTTP 200, respuesta incompleta (3999 bytes)");
  // The phrase is 16 characters long, so it fills the very end of a 50000-byte body. A search that
  // stops sooner, or minds the case, would accept this page.
  std::string challenge = std::string(50000 - 16, 'x') + "cLiEnT ChAlLeNgE";
  EXPECT_EQ(album_reply_failure(200, challenge), "HTTP 200, respuesta incompleta (50000 bytes)");
  EXPECT_EQ(album_reply_failure(404, std::string(5000, 'x')), "HTTP 404, respuesta incompleta (5000 bytes)");
}

// out is in the order the stream delivered, which need not be the order pushed. log holds the
// fake's own record, with END entries where requests finish, and pauses are in milliseconds.
struct StreamRun {
  std::vector<BandcampRelease> out;
  std::vector<json> log;
  std::vector<int64_t> pauses;
};

// The title "Disc x" differs from the "Album x" of the fake's pages, so the title of a result
// tells whether a page was parsed into it.
BandcampRelease pending_release(const std::string& base, const std::string& key, uint64_t position) {
  BandcampRelease r;
  r.title = "Disc " + key;
  r.uri = base + "/album/" + key;
  r.releaseType = "album";
  r.supportersCountType = "unavailable";
  r.sourcePosition = position;
  return r;
}

StreamRun run_stream(FakeServer& fake, const std::vector<std::string>& keys,
                     const std::function<void(std::atomic<bool>&, const BandcampRelease&)>& on_each = {}) {
  auto site = *bandcamp_site_from_url(fake.base());
  std::atomic<bool> cancel{false};
  // The clock scope is set up before the stream so that the stream's waits go through it and are
  // recorded.
  test_support::ClockScope clock;
  auto stream = new_detail_stream(bandcamp_client_options(site), site, {"ambient"}, &cancel);
  EXPECT_TRUE(stream.ok());
  // Everything is queued before the first result is taken, with positions counting from 1 in the
  // order of keys.
  for (size_t i = 0; i < keys.size(); ++i) push_detail_fetch(*stream, pending_release(fake.base(), keys[i], i + 1));
  StreamRun run;
  while (auto r = bandcamp_detail_stream_next(*stream)) {
    run.out.push_back(*r);
    // This runs between two results, so a cancel set here takes effect before the stream is asked
    // for the next one.
    if (on_each) on_each(cancel, *r);
  }
  for (auto p : clock.taken_pauses()) run.pauses.push_back(p.count());
  run.log = fake.requests();
  return run;
}

TEST(DetailStream, AtMostFourInFlightStartingInPositionOrder) {
  json albums = json::object();
  // The delay keeps the first requests open long enough to overlap; with instant answers the peak
  // of four might not be reached.
  for (int i = 1; i <= 6; ++i) albums["/album/a-" + std::to_string(i)] = {{"delay", 0.3}};
  FakeServer fake("fake_bandcamp.py", {{"albums", albums}});
  auto run = run_stream(fake, {"a-1", "a-2", "a-3", "a-4", "a-5", "a-6"});
  ASSERT_EQ(run.out.size(), 6u);
  int active = 0, most = 0;
  std::vector<std::string> starts;
  for (const auto& e : run.log) {
    if (e["method"] == "END") {
      --active;
      continue;
    }
    starts.push_back(e["path"]);
    most = std::max(most, ++active);
    EXPECT_LE(e["active"].get<int>(), 4);
    // The fifth and sixth ask only once one of the first four has ended.
    if (starts.size() > 4) {
      EXPECT_LT(active, 5);
    }
  }
  // Exactly four: the checks in the loop set the upper bound, and this one fails if the pages are
  // fetched one after another.
  EXPECT_EQ(most, 4);
  std::vector<std::string> first_four(starts.begin(), starts.begin() + 4);
  // The first four start together and may reach the fake in any order, so they are compared as a
  // sorted group.
  std::sort(first_four.begin(), first_four.end());
  EXPECT_EQ(first_four, (std::vector<std::string>{"/album/a-1", "/album/a-2", "/album/a-3", "/album/a-4"}));
  for (const auto& r : run.out) {
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.matchedTags, std::vector<std::string>{"ambient"});
  }
}

TEST(DetailStream, RefusedRepliesAreRetriedThenReported) {
  json albums = {{"/album/small", {{"kind", "small"}}},
                 {"/album/challenge", {{"kind", "challenge"}}}};
  // The rule is used up after two 503 replies, so the third and last attempt gets a real page.
  json rules = {{{"path", "/album/flaky"}, {"status", 503}, {"times", 2}, {"body", "busy"}}};
  FakeServer fake("fake_bandcamp.py", {{"albums", albums}, {"rules", rules}});
  for (const auto& [key, error] : std::vector<std::pair<std::string, std::string>>{
           {"small", "No se pudo completar tras 3 intentos: HTTP 200, respuesta incompleta (35 bytes)"},
           {"challenge", "No se pudo completar tras 3 intentos: HTTP 200, respuesta incompleta (5070 bytes)"},
           {"flaky", ""}}) {
    auto run = run_stream(fake, {key});
    ASSERT_EQ(run.out.size(), 1u);
    EXPECT_EQ(run.out[0].error, error) << key;
    std::vector<int64_t> waits;
    // The stream's clock runs with real time while pages are in flight, so a wait can come out
    // a millisecond or two short of its due time; compare to the nearest 100 ms.
    for (auto p : run.pauses) {
      // Rounds to the nearest 100: 14998 becomes 15048 / 100 * 100 = 15000. Pauses under a second
      // are not retry waits and have their own range, 100 to 300 ms.
      if (p >= 1000) waits.push_back((p + 50) / 100 * 100);
      else EXPECT_TRUE(p >= 100 && p <= 300) << p;
    }
    // Three attempts have two waits between them, the second twice the first, whether the last
    // attempt succeeds or not.
    EXPECT_EQ(waits, (std::vector<int64_t>{15000, 30000})) << key;
    if (!error.empty()) EXPECT_EQ(run.out[0].title, "Disc " + key);  // discovery's values survive
    else EXPECT_EQ(run.out[0].title, "Album flaky");
  }
}

TEST(DetailStream, CancelStopsBeforeTheNextAttemptAndForeignAddressesAreNotAsked) {
  // "fine" answers late, so "gone" has failed once and waits for its retry by then.
  json albums = {{"/album/gone", {{"status", 500}}}, {"/album/fine", {{"delay", 0.3}}}};
  FakeServer fake("fake_bandcamp.py", {{"albums", albums}});
  // The first release's end cancels the search: the one still waiting for a retry ends unchanged.
  auto run = run_stream(fake, {"gone", "fine"}, [](std::atomic<bool>& cancel, const BandcampRelease&) {
    cancel.store(true);
  });
  ASSERT_EQ(run.out.size(), 2u);
  // "fine" was pushed second but comes out first: a release waiting for its retry does not hold
  // back one that is ready.
  EXPECT_EQ(run.out[0].uri, fake.base() + "/album/fine");
  EXPECT_EQ(run.out[1].error, "");
  EXPECT_EQ(run.out[1].title, "Disc gone");
  size_t asked_gone = 0;
  for (const auto& e : run.log) asked_gone += e["method"] == "GET" && e["path"] == "/album/gone";
  // One request, the failed first attempt: the cancel came before the retry was due.
  EXPECT_EQ(asked_gone, 1u);

  auto site = *bandcamp_site_from_url(fake.base());
  std::atomic<bool> cancel{false};
  auto stream = new_detail_stream(bandcamp_client_options(site), site, {}, &cancel);
  BandcampRelease foreign = pending_release("https://elsewhere.example", "x", 1);
  push_detail_fetch(*stream, foreign);
  auto r = bandcamp_detail_stream_next(*stream);
  ASSERT_TRUE(r);
  // A release on another host is still delivered, with the error in it, so every pushed release
  // has a result. The stream is then empty.
  EXPECT_EQ(r->error, "Dirección de release no válida: https://elsewhere.example/album/x");
  EXPECT_FALSE(bandcamp_detail_stream_next(*stream));
}

TEST(DetailStream, CancelCutsRetryWaitsShort) {
  FakeServer fake("fake_bandcamp.py", {{"albums", {{"/album/gone", {{"status", 500}}}}}});
  auto site = *bandcamp_site_from_url(fake.base());
  std::atomic<bool> cancel{false};
  // The cancel arrives one second into the first wait of a second or more; a wait that is
  // not given the flag runs its whole length.
  test_support::ClockScope fake_clock([&](platform::Clock& clock) {
    // The earlier sleep is copied into the lambda before clock.sleep is overwritten; calling
    // clock.sleep from inside would recurse without end. The cancel flag is captured by reference
    // and is declared before the scope, so it outlives it.
    clock.sleep = [&, sleep = clock.sleep](platform::Millis d, const std::atomic<bool>* flag) {
      bool full = sleep(flag ? std::min(d, platform::Millis(1000)) : d, flag);
      // The test is on the length asked for, not the shortened one, so pauses under a second do
      // not cancel. A first retry wait of 15000 ms is cut to 1000 and then sets the flag.
      if (d >= platform::Millis(1000)) cancel.store(true);
      return full && !cancel.load();
    };
  });
  auto stream = new_detail_stream(bandcamp_client_options(site), site, {}, &cancel);
  push_detail_fetch(*stream, pending_release(fake.base(), "gone", 1));
  auto r = bandcamp_detail_stream_next(*stream);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error, "");  // unchanged: still pending for a resume
  EXPECT_EQ(r->title, "Disc gone");
  int64_t waited = 0;
  for (auto p : fake_clock.taken_pauses())
    if (p >= platform::Millis(1000)) waited += p.count();
  // With the flag passed on, the wait is recorded as 1000 at most. Without it the full 15000 would
  // be added up here.
  EXPECT_LE(waited, 1000);
  size_t asked = 0;
  for (const auto& e : fake.requests()) asked += e["method"] == "GET";
  EXPECT_EQ(asked, 1u);
}

TEST(DetailStream, RedirectsStayOnTheSite) {
  // A second server as the target of the redirects that leave the site; its request log must stay
  // empty.
  FakeServer other("fake_bandcamp.py", json::object());
  json rules = {
      {{"path", "/album/away"}, {"status", 302}, {"headers", {{"Location", other.base() + "/album/x"}}}, {"body", ""}},
      {{"path", "/album/host"}, {"status", 301}, {"headers", {{"Location", "http://localhost:" + std::to_string(other.port) + "/album/x"}}},
       {"body", ""}},
      {{"path", "/album/moved"}, {"status", 302}, {"headers", {{"Location", "/album/final"}}}, {"body", ""}},
      {{"path", "/album/loop"}, {"status", 307}, {"headers", {{"Location", "/album/loop"}}}, {"body", ""}},
  };
  FakeServer fake("fake_bandcamp.py", {{"rules", rules}});
  const std::string failed = "No se pudo completar tras 3 intentos: ";
  // A refused redirect is treated like any failed attempt, hence the three tries in the messages.
  // "moved" is relative and stays on the site, so it is followed; "loop" stays on the site too but
  // points at itself and runs into the redirect limit.
  const std::pair<std::string, std::string> cases[] = {
      {"away", failed + "Redireccion fuera de Bandcamp: " + other.base() + "/album/x"},
      {"host", failed + "Redireccion fuera de Bandcamp: http://localhost:" + std::to_string(other.port) + "/album/x"},
      {"moved", ""},
      {"loop", failed + "Demasiadas redirecciones desde " + fake.base() + "/album/loop"},
  };
  for (const auto& [key, error] : cases) {
    auto run = run_stream(fake, {key});
    ASSERT_EQ(run.out.size(), 1u) << key;
    EXPECT_EQ(run.out[0].error, error) << key;
    EXPECT_EQ(run.out[0].title, error.empty() ? "Album final" : "Disc " + key) << key;
  }
  // The target has to be refused before it is contacted; an error raised after the request would
  // leave an entry here.
  EXPECT_TRUE(other.requests().empty());
}

}  // namespace
