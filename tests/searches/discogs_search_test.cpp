/*
 * Runs the API search job against a fake Discogs server and checks the events it sends, the
 * requests it makes and the pauses between them. Most search tests go through run_search, which
 * runs the job to its end and gathers events, requests and pauses into one SearchRun for
 * comparison with exact lists. The tests that need a flag set beforehand, a throwing body or a
 * broken lock register a search themselves and call the job or its runner directly. Whatever the
 * outcome, a search is expected to send one end event as its last and, unless the registry's lock
 * is broken, to leave the registry.
 */
#include "searches/discogs_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/discogs_fake.hpp"
#include "support/clock_scope.hpp"
#include "support/events.hpp"
#include "support/filters.hpp"
#include "support/search_job.hpp"
#include "support/test_app.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::net;
using namespace tovenal_desktop_lib::sources;
using namespace tovenal_desktop_lib::searches;
using platform::Millis;
using records::SearchFilters;
using test_support::done;
using test_support::error_end;
using test_support::FakeDiscogs;
using test_support::item;
using test_support::status;
using test_support::summary;

namespace {

// The API search's usual query: releases only.
SearchFilters release_filters() {
  // Starts from the wide filters so that the fake's ordinary releases pass, and a test narrows
  // just the field it is about.
  SearchFilters f = test_support::wide_filters();
  f.type_selected = "release";
  return f;
}

// events and payloads run in parallel: payloads[i] is the payload summarised in events[i].
// still_registered starts as true, so a run that failed to fill it in would fail the checks that
// expect false.
struct SearchRun {
  std::vector<std::string> events;  // one summary line per event
  std::vector<json> payloads;
  std::vector<json> requests;
  std::vector<Millis> pauses;
  bool still_registered = true;
};

// Runs the whole job (runner and body) against the fake. `during` runs on the test's thread
// while the job runs on its own, with the job's cancel flag.
SearchRun run_search(FakeDiscogs& fake, const SearchFilters& filters,
                     const std::function<void(const CancelFlag&)>& during = {}, const std::string& token = "tok") {
  // The lambda captures by reference, which works because this call returns after the job has
  // ended; the requests and pauses read below are then final.
  auto job = test_support::run_job_collecting_events(
      {.discogs_base = fake.base(),
       .id_prefix = "search-",
       .run = [&](const shell::AppHandle& app, const config::OutsideSettings& outside, const std::string& id,
                  const CancelFlag& flag) {
         discogs_search_job(app, outside, id, platform::Secret(token), filters, flag);
       },
       .during = during});
  SearchRun run;
  for (const auto& e : job.events) {
    run.events.push_back(summary(e));
    run.payloads.push_back(e["payload"]);
  }
  run.requests = fake.requests();
  run.pauses = job.pauses;
  run.still_registered = job.still_registered;
  return run;
}

// Gives the paths in request order, with the page number added to search requests so that page 1
// and page 2 can be told apart. Queries of other requests are left out.
std::vector<std::string> request_paths(const SearchRun& run) {
  std::vector<std::string> out;
  for (const auto& r : run.requests) {
    std::string p = r["path"];
    if (p == "/database/search") {
      for (const auto& kv : r["query"])
        if (kv[0] == "page") p += "?page=" + kv[1].get<std::string>();
    }
    out.push_back(p);
  }
  return out;
}

TEST(DiscogsSearch, TwoPagesStreamInOrderAndEndWithTheLastPage) {
  // With 50 requests left the pause is 1050 ms after each one; the headless test has the fake
  // report 2 left and gets 5000 ms instead.
  FakeDiscogs fake(json{{"pages", {{1, 2, 3}, {4, 5}}}, {"ratelimit_remaining", "50"}});
  SearchRun run = run_search(fake, release_filters());
  EXPECT_EQ(run.events, (std::vector<std::string>{
                            status(0, 1, 0, 2), item(1, 1), item(2, 2), item(3, 3), status(3, 1, 3, 2),
                            item(4, 4), item(5, 5), status(5, 2, 5, 2), done(5, 5, "end_pages")}));
  // Page 1 is not asked for twice; every request is paced.
  EXPECT_EQ(request_paths(run), (std::vector<std::string>{"/database/search?page=1", "/releases/1", "/releases/2",
                                                          "/releases/3", "/database/search?page=2", "/releases/4",
                                                          "/releases/5"}));
  // Seven pauses for seven requests: two search pages and five releases. The last request is
  // followed by a pause too.
  EXPECT_EQ(run.pauses, std::vector<Millis>(7, Millis(1050)));
  EXPECT_FALSE(run.still_registered);
  for (const auto& r : run.requests) EXPECT_EQ(r["headers"]["authorization"], "Discogs token=tok");
  // The card is the whole result row.
  const json& card = run.payloads[1]["card"];
  EXPECT_EQ(card.size(), 20u);
  EXPECT_EQ(card["artist"], "Artist 1");
}

TEST(DiscogsSearch, PagingEdges) {
  {
    SCOPED_TRACE("no pages");
    // The page does list release 1, but a total of 0 pages wins: the result is not examined and
    // the single request is the search itself.
    FakeDiscogs fake(json{{"pages", {{1}}}, {"total_pages", 0}});
    SearchRun run = run_search(fake, release_filters());
    EXPECT_EQ(run.events, (std::vector<std::string>{status(0, 1, 0, 0), done(0, 0, "end_pages")}));
    EXPECT_EQ(run.requests.size(), 1u);
  }
  {
    SCOPED_TRACE("no pagination: one page");
    // A null total counts as one page, so release 3 on the second page is not reached.
    FakeDiscogs fake(json{{"pages", {{1, 2}, {3}}}, {"total_pages", nullptr}});
    SearchRun run = run_search(fake, release_filters());
    EXPECT_EQ(run.events, (std::vector<std::string>{status(0, 1, 0, 1), item(1, 1), item(2, 2), status(2, 1, 2, 1),
                                                    done(2, 2, "end_pages")}));
  }
  {
    SCOPED_TRACE("at most 200 pages");
    // Pages with no results keep releases out of the count, so the 200 requests are all search
    // pages. The total of 350 is already cut to 200 in the first status, not just where the paging
    // stops.
    FakeDiscogs fake(json{{"generate", {{"pages", 350}, {"per_page", 0}}}});
    SearchRun run = run_search(fake, release_filters());
    EXPECT_EQ(run.requests.size(), 200u);
    EXPECT_EQ(run.events.front(), status(0, 1, 0, 200));
    EXPECT_EQ(run.events[run.events.size() - 2], status(0, 200, 0, 200));
    EXPECT_EQ(run.events.back(), done(0, 0, "end_pages"));
  }
  {
    SCOPED_TRACE("the 10,000th result is not examined");
    // 200 pages of 50 make exactly 10,000 results, so the item limit is met on the very last
    // result of the last page.
    FakeDiscogs fake(json{{"generate", {{"pages", 200}, {"per_page", 50}, {"bare", true}}}});
    SearchRun run = run_search(fake, release_filters());
    EXPECT_EQ(run.requests.size(), 200u);  // results without an address cost no request
    // The last status closes page 199, after 199 * 50 = 9950 results. Page 200 gets none, because
    // the limit ends the search inside it.
    EXPECT_EQ(run.events[run.events.size() - 2], status(0, 199, 9950, 200));
    // Each examined one is said unchecked; the 10,000th is not examined.
    EXPECT_EQ(run.events.back(), done(0, 10000, "max_items", 9999));
  }
}

TEST(DiscogsSearch, ResultCapEndsRightAfterTheLastItem) {
  FakeDiscogs fake(json{{"pages", {{1, 2, 3, 4}, {5}}}});
  SearchFilters f = release_filters();
  f.tope_resultados = 3;
  SearchRun run = run_search(fake, f);
  // The end follows the third item directly: no status closes the page, since the cap is checked
  // within it.
  EXPECT_EQ(run.events, (std::vector<std::string>{status(0, 1, 0, 2), item(1, 1), item(2, 2), item(3, 3),
                                                  done(3, 3, "tope_resultados")}));
  // One search page and three releases; release 4 is on the page already fetched but costs no
  // request.
  EXPECT_EQ(run.requests.size(), 4u);
}

TEST(DiscogsSearch, CancelDuringAReleaseStopsBeforeTheNextResult) {
  // The fake holds its answer to release 4 until this file exists, which gives the test a fixed
  // moment at which to cancel.
  std::string hold = test_support::make_temp_dir("tovenal-hold") + "/go";
  FakeDiscogs fake(json{{"pages", {{1, 2}, {3, 4, 5}}}, {"rules", {{{"path", "/releases/4"}, {"hold_file", hold}}}}});
  SearchRun run = run_search(fake, release_filters(), [&](const CancelFlag& flag) {
    // Wait until the job is inside the request for release 4, then cancel.
    fake.wait_for_last_path("/releases/4");
    flag->store(true);
  });
  // Written after run_search has returned, so the job ended while the answer was still held. Had
  // it waited for the answer, the test would have hung or timed out instead.
  std::ofstream(hold) << "go";
  // The release under way is cut short; nothing is asked for after it.
  EXPECT_EQ(run.events, (std::vector<std::string>{status(0, 1, 0, 2), item(1, 1), item(2, 2), status(2, 1, 2, 2),
                                                  item(3, 3), done(3, 4, "cancelled")}));
  EXPECT_EQ(request_paths(run).back(), "/releases/4");
  EXPECT_FALSE(run.still_registered);
  std::filesystem::remove_all(std::filesystem::path(hold).parent_path());
}

TEST(DiscogsSearch, CancelBeforeTheFirstPage) {
  FakeDiscogs fake(json{{"pages", {{1, 2}}}});
  test_support::TestApp t;
  config::OutsideSettings outside;
  outside.discogs_api_url = fake.base();
  {
    test_support::ClockScope clock;
    // The flag has to be registered before the job starts so that it can be set first. The job
    // then runs on the test's own thread, which leaves no race between cancelling and the first
    // request.
    auto reg = register_search(*t.registry, "search-", "x");
    ASSERT_TRUE(reg.ok());
    reg->flag->store(true);
    discogs_search_job(t.app, outside, reg->id, platform::Secret("tok"), release_filters(), reg->flag);
  }
  // The first page is not even asked for.
  ASSERT_EQ(t.events.size(), 1u);
  // The payload is compared whole, so a cancelled end with nothing unchecked carries no count of
  // unchecked results and no message.
  EXPECT_EQ(json::parse(t.events[0].second)["payload"], json::parse(R"({"found":0,"processed":0,"reason":"cancelled"})"));
  EXPECT_EQ(fake.requests().size(), 0u);
  EXPECT_TRUE(t.registry->cancel_flags.empty());
}

// A refused token ends the search wherever it is met; other release failures skip one result.
TEST(DiscogsSearch, FailuresWhileCompletingReleases) {
  // The message goes on after this text, so it is compared as a prefix.
  const std::string unexpected404 = "Discogs devolvio un error inesperado: HTTP status client error (404 Not Found)";
  // releases replaces the fake's own answer for the ids it names, and rules makes chosen paths
  // fail. A last event of just "error" stands for an end whose message is checked by prefix.
  struct Case {
    std::string name;
    json releases;
    json rules;
    SearchFilters filters;
    std::vector<std::string> events;
    std::vector<std::string> paths;
  };
  SearchFilters versions = release_filters();
  // A version limit is what makes the job ask for a master's versions; the cases that use
  // release_filters() make no such request.
  versions.max_versions = 3;
  // Has both community and genres, so it needs no completing, and its master_id leads straight to
  // /masters/70/versions.
  json master_release = {{"title", "Release 2"}, {"year", 1999}, {"community", {{"have", 1}}}, {"genres", {"Rock"}},
                         {"master_id", 70}};
  // Lacks community and genres, so the job goes on to its main release, number 20, to complete it.
  json bare_master = {{"title", "Master 2"}, {"year", 1999}, {"main_release", 20}};
  // Numbers in item are the position in the stream and the release, so item(2, 3) is the second
  // item, showing release 3 after release 2 was skipped. The fourth number of done counts results
  // left unchecked: a release that could not be fetched adds one, while a failed main release or
  // version count adds none, because the result is still shown.
  const std::vector<Case> cases = {
      {"401 on a release ends the search",
       json::object(),
       {{{"path", "/releases/2"}, {"status", 401}}},
       release_filters(),
       {status(0, 1, 0, 1), item(1, 1), error_end("Token de Discogs invalido o no autorizado (401).")},
       {"/database/search", "/releases/1", "/releases/2"}},
      {"403 on a release ends the search",
       json::object(),
       {{{"path", "/releases/1"}, {"status", 403}}},
       release_filters(),
       {status(0, 1, 0, 1),
        error_end("Discogs rechazo el token o la peticion (403). Revisa permisos y estado de la cuenta.")},
       {"/database/search", "/releases/1"}},
      {"401 on a main release ends the search",
       json{{"2", bare_master}},
       {{{"path", "/releases/20"}, {"status", 401}}},
       release_filters(),
       {status(0, 1, 0, 1), item(1, 1), error_end("Token de Discogs invalido o no autorizado (401).")},
       {"/database/search", "/releases/1", "/releases/2", "/releases/20"}},
      {"403 on a version count ends the search",
       json{{"2", master_release}},
       {{{"prefix", "/masters/"}, {"status", 403}}},
       versions,
       {status(0, 1, 0, 1), item(1, 1),
        error_end("Discogs rechazo el token o la peticion (403). Revisa permisos y estado de la cuenta.")},
       {"/database/search", "/releases/1", "/releases/2", "/masters/70/versions"}},
      {"404 on a release skips it and counts it apart",
       json::object(),
       {{{"path", "/releases/2"}, {"status", 404}}},
       release_filters(),
       {status(0, 1, 0, 1), item(1, 1), item(2, 3), status(2, 1, 3, 1), done(2, 3, "end_pages", 1)},
       {"/database/search", "/releases/1", "/releases/2", "/releases/3"}},
      {"a release that never answers is skipped and counted apart",
       json::object(),
       {{{"path", "/releases/2"}, {"close", true}}},
       release_filters(),
       {status(0, 1, 0, 1), item(1, 1), item(2, 3), status(2, 1, 3, 1), done(2, 3, "end_pages", 1)},
       {"/database/search", "/releases/1", "/releases/2", "/releases/3"}},
      {"a failed main release keeps the master's own reply",
       json{{"2", bare_master}},
       {{{"path", "/releases/20"}, {"status", 404}}},
       release_filters(),
       {status(0, 1, 0, 1), item(1, 1), "item 2 Master 2", item(3, 3), status(3, 1, 3, 1), done(3, 3, "end_pages")},
       {"/database/search", "/releases/1", "/releases/2", "/releases/20", "/releases/3"}},
      {"a failed version count keeps the release",
       json{{"2", master_release}},
       {{{"prefix", "/masters/"}, {"status", 404}}},
       versions,
       {status(0, 1, 0, 1), item(1, 1), item(2, 2), item(3, 3), status(3, 1, 3, 1), done(3, 3, "end_pages")},
       {"/database/search", "/releases/1", "/releases/2", "/masters/70/versions", "/releases/3"}},
      {"a later page that fails ends the search with its message",
       json::object(),
       {{{"path", "/database/search"}, {"query", {{"page", "2"}}}, {"status", 404}}},
       release_filters(),
       {status(0, 1, 0, 2), item(1, 1), item(2, 2), item(3, 3), status(3, 1, 3, 2), "error"},
       {"/database/search", "/releases/1", "/releases/2", "/releases/3", "/database/search"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json scenario = {{"pages", {{1, 2, 3}}}, {"releases", c.releases}, {"rules", c.rules}};
    // The second page depends on the case's name. If "later page" is dropped from the name, the
    // fake offers a single page, page 2 is not requested and its rule has no effect.
    if (c.name.find("later page") != std::string::npos) scenario["pages"] = {{1, 2, 3}, {4}};
    FakeDiscogs fake(scenario);
    SearchRun run = run_search(fake, c.filters);
    // The final event is checked by reason and start of message, and the events before it must
    // still match exactly.
    if (c.events.back() == "error") {
      ASSERT_FALSE(run.payloads.empty());
      EXPECT_EQ(run.payloads.back()["reason"], "error");
      EXPECT_EQ(run.payloads.back()["message"].get<std::string>().rfind(unexpected404, 0), 0u);
      EXPECT_EQ(std::vector<std::string>(run.events.begin(), run.events.end() - 1),
                std::vector<std::string>(c.events.begin(), c.events.end() - 1));
    } else {
      EXPECT_EQ(run.events, c.events);
    }
    std::vector<std::string> paths;
    for (const auto& r : run.requests) paths.push_back(r["path"]);
    // Every attempt at one release is one entry: libcurl also asks again by itself when a
    // kept-alive connection drops unanswered.
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    EXPECT_EQ(paths, c.paths);
    EXPECT_FALSE(run.still_registered);
  }
}

TEST(DiscogsSearch, FirstRequestRefusedEndsWithOneErrorEvent) {
  FakeDiscogs fake(json{{"rules", {{{"path", "/database/search"}, {"status", 401}}}}});
  SearchRun run = run_search(fake, release_filters());
  // No status comes first: the opening status needs the page total, which a refused first page
  // does not give.
  EXPECT_EQ(run.events, std::vector<std::string>{error_end("Token de Discogs invalido o no autorizado (401).")});
  EXPECT_FALSE(run.still_registered);
}

TEST(DiscogsSearch, ATokenWithALineBreakIsNeverSent) {
  FakeDiscogs fake(json{{"pages", {{1}}}});
  // A line break inside the token would end the authorization header and turn the rest into a
  // header of its own, so the job has to stop before its first request.
  SearchRun run = run_search(fake, release_filters(), {}, "tok\r\nX-Injected: 1");
  EXPECT_EQ(run.events, std::vector<std::string>{error_end(kMessageBadToken)});
  EXPECT_TRUE(run.requests.empty());
}

TEST(DiscogsSearch, ReleaseCompletionAndVersionLimit) {
  // The fake answers releases with these bodies instead of its own. Each one takes a different
  // path through completion, filtering and the version limit, which is traced in the expected
  // events and paths below.
  json releases = {
      // Lacks "community": completed from its main release.
      {"1", {{"title", "Master 1"}, {"year", 1999}, {"genres", {"Rock"}}, {"main_release", "10"}}},
      // Lacks styles and genres, but its main release does not read as an integer.
      {"2", {{"title", "Master 2"}, {"year", 1999}, {"community", {{"have", 1}}}, {"main_release", "x"}}},
      // Has everything: no main release request.
      {"3", {{"title", "Release 3"}, {"year", 1999}, {"community", {{"have", 1}}}, {"styles", nullptr},
             {"main_release", 30}, {"master_id", 7}}},
      {"4", {{"title", "Release 4"}, {"year", 1999}, {"community", {{"have", 1}}}, {"genres", {"Rock"}},
             {"master_id", "8"}}},
      // Dropped by the filters: no year.
      {"5", {{"title", "Release 5"}, {"year", 0}, {"community", {{"have", 1}}}, {"genres", {"Rock"}},
             {"master_id", 9}}},
  };
  SearchFilters f = release_filters();
  // The limit is inclusive: master 8 has 3 versions and release 4 is kept, while master 7 has 5
  // and release 3 is dropped.
  f.max_versions = 3;
  // Results 6, 7 and 8 have no address, an address on another host and an address that is a
  // number. They count as processed, giving 8, and as unchecked, giving 3.
  FakeDiscogs fake(json{{"pages", {{1, 2, 3, 4, 5, {{"id", 6}}, {{"id", 7}, {"resource_url", "https://elsewhere.test/releases/7"}},
                                   {{"id", 8}, {"resource_url", 8}}}}},
                        {"releases", releases},
                        {"masters", {{"7", 5}, {"8", 3}}}});
  SearchRun run = run_search(fake, f);
  // Item 1 shows release 10, since the text "10" reads as an integer and the main release replaces
  // the master's reply. Item 2 keeps its own title because "x" does not. Releases 3 and 5 were
  // examined and dropped, so they are neither found nor unchecked: 3 + 2 + 3 = 8.
  EXPECT_EQ(run.events,
            (std::vector<std::string>{status(0, 1, 0, 1), item(1, 10), "item 2 Master 2", "item 3 Release 4",
                                      status(3, 1, 8, 1), done(3, 8, "end_pages", 3)}));
  // No release from elsewhere and no result without a text address is asked for, and each is said
  // unchecked at the end; the version count is asked with one result per page, and only for
  // releases that passed the filters.
  std::vector<std::string> expected = {"/database/search", "/releases/1",          "/releases/10", "/releases/2",
                                       "/releases/3",      "/masters/7/versions", "/releases/4",  "/masters/8/versions",
                                       "/releases/5"};
  std::vector<std::string> paths;
  for (const auto& r : run.requests) paths.push_back(r["path"]);
  EXPECT_EQ(paths, expected);
  // Index 5 is /masters/7/versions, after the search page and releases 1, 10, 2 and 3.
  EXPECT_EQ(run.requests[5]["raw_query"], "per_page=1&page=1");
  EXPECT_EQ(run.payloads[1]["card"]["version_count"], 1);  // no master: counts as one version
  EXPECT_EQ(run.payloads[2]["card"]["version_count"], 1);
  // Release 4 gives its master as the text "8", which is still looked up and yields 3 versions.
  EXPECT_EQ(run.payloads[3]["card"]["version_count"], 3);
}

// Each case edits default filters, not the wide ones, so both years begin equal and are sent as
// year=0, and an empty type is sent as "type=".
TEST(DiscogsSearch, QueryFromTheFilters) {
  struct Case {
    std::string name;
    std::function<void(SearchFilters&)> edit;
    std::string query;
  };
  // The whole encoded string is compared, so the order of parameters counts as well as their
  // values. Spaces encode as "+", which shows that " Vinyl " and " Jazz" are sent untrimmed. "LP"
  // is left out as unknown, while " Vinyl " and "cdr" pass, so the lookup of formats ignores case
  // and outer spaces. A list with several values repeats its key.
  const std::vector<Case> cases = {
      {"defaults", [](SearchFilters&) {}, "per_page=50&page=1&year=0&type="},
      {"sort by added", [](SearchFilters& f) { f.sort_by = "added"; },
       "per_page=50&page=1&sort=added&sort_order=desc&year=0&type="},
      {"sort by year", [](SearchFilters& f) { f.sort_by = "year"; },
       "per_page=50&page=1&sort=year&sort_order=desc&year=0&type="},
      {"sort by title sends nothing", [](SearchFilters& f) { f.sort_by = "title"; }, "per_page=50&page=1&year=0&type="},
      {"sort is case-sensitive", [](SearchFilters& f) { f.sort_by = "Added"; }, "per_page=50&page=1&year=0&type="},
      {"one year", [](SearchFilters& f) { f.year_start = f.year_end = 1990; }, "per_page=50&page=1&year=1990&type="},
      {"a range", [](SearchFilters& f) { f.year_start = 1990; f.year_end = 1999; },
       "per_page=50&page=1&year=1990-1999&type="},
      {"a reversed range is sent as held", [](SearchFilters& f) { f.year_start = 2000; f.year_end = 1990; },
       "per_page=50&page=1&year=2000-1990&type="},
      {"sin_anyo sends no year", [](SearchFilters& f) { f.sin_anyo = true; f.year_start = 1990; },
       "per_page=50&page=1&type="},
      {"Todos sends no type", [](SearchFilters& f) { f.type_selected = "Todos"; }, "per_page=50&page=1&year=0"},
      {"todos is another type", [](SearchFilters& f) { f.type_selected = "todos"; },
       "per_page=50&page=1&year=0&type=todos"},
      {"one country", [](SearchFilters& f) { f.countries_selected = {"UK"}; },
       "per_page=50&page=1&year=0&type=&country=UK"},
      {"two countries send none", [](SearchFilters& f) { f.countries_selected = {"UK", "US"}; },
       "per_page=50&page=1&year=0&type="},
      {"known formats only, as given",
       [](SearchFilters& f) { f.formats_selected = {" Vinyl ", "LP", "CD", "Box Set", "ALL MEDIA", "cdr"}; },
       "per_page=50&page=1&year=0&type=&format=+Vinyl+&format=CD&format=Box+Set&format=ALL+MEDIA&format=cdr"},
      {"masters send no format",
       [](SearchFilters& f) { f.type_selected = "master"; f.formats_selected = {"Vinyl"}; },
       "per_page=50&page=1&year=0&type=master"},
      {"blank genres and styles are left out",
       [](SearchFilters& f) { f.genres = {"Rock", "  ", " Jazz"}; f.styles = {"", "Punk"}; },
       "per_page=50&page=1&year=0&type=&genre=Rock&genre=+Jazz&style=Punk"},
      {"not on label", [](SearchFilters& f) { f.not_on_label_only = true; },
       "per_page=50&page=1&year=0&type=&label=Not+On+Label"},
  };
  for (const auto& c : cases) {
    SearchFilters f;
    c.edit(f);
    EXPECT_EQ(form_encode(build_discogs_query_params(f)), c.query) << c.name;
  }

  // The key "page" is there twice to show that the first match alone is replaced and the second
  // keeps "x". A key not yet present is added at the end.
  QueryParams q = {{"a", "1"}, {"page", "1"}, {"page", "x"}};
  set_query_param(q, "page", "7");
  set_query_param(q, "new", "2");
  EXPECT_EQ(q, (QueryParams{{"a", "1"}, {"page", "7"}, {"page", "x"}, {"new", "2"}}));
}

// The runner turns an exception from the body into an ordinary error end, with the exception's
// text after a fixed opening. Without that, whoever follows the search would get no end event and
// the flag would stay registered.
TEST(DiscogsSearch, ARequestThatThrowsStillEndsTheSearch) {
  test_support::TestApp t;
  auto reg = register_search(*t.registry, "search-", "x");
  ASSERT_TRUE(reg.ok());
  JobFrame frame{t.app, reg->id, reg->flag};
  run_search_job(frame, [](SearchProgress&) -> Result<SearchEnd> { throw std::runtime_error("boom"); });
  ASSERT_EQ(t.events.size(), 1u);
  json e = json::parse(t.events[0].second);
  EXPECT_EQ(e["payload"]["reason"], "error");
  EXPECT_EQ(e["payload"]["message"], "Error interno de la busqueda: boom");
  EXPECT_TRUE(t.registry->cancel_flags.empty());
}

TEST(JobRunner, FailureHookRunsBeforeTheErrorEndAndBothEntriesGo) {
  test_support::TestApp t;
  auto reg = register_search(*t.registry, "remote-hybrid-search-", "x");
  ASSERT_TRUE(reg.ok());
  // The token cell is stored under the search's own id, so the runner can clear it together with
  // the cancel flag when the job ends.
  auto cell = register_token_cell(*t.registry, reg->id, platform::Secret("session"), "x");
  ASSERT_TRUE(cell.ok());
  std::vector<std::string> order;
  // The hook notes how many events exist when it runs, which proves the order, and then throws.
  // The runner must survive that and still send its end event.
  JobFrame frame{t.app, reg->id, reg->flag, *cell, [&] {
                   order.push_back("marked failed, events so far: " + std::to_string(t.events.size()));
                   throw std::runtime_error("cache gone");
                 }};
  run_search_job(frame, [&](SearchProgress&) -> Result<SearchEnd> {
    auto client = make_job_client(kRemoteHybridRequestTimeout, reg->flag, "");
    EXPECT_EQ(client->options.total_timeout, std::chrono::milliseconds(240'000));
    // The client holds the raw pointer of the shared flag, so the flag must stay alive as long as
    // the client may make requests.
    EXPECT_EQ(client->options.cancel, reg->flag.get());
    EXPECT_EQ(client->options.user_agent, "TovenalDesktop/0.1");
    return fail("La busqueda fallo");
  });
  EXPECT_EQ(order, std::vector<std::string>{"marked failed, events so far: 0"});
  ASSERT_EQ(t.events.size(), 1u);
  // Compared as text, so the order of the keys and the absence of spaces are fixed too. The
  // message is the body's failure and not the hook's "cache gone", and an error end carries no
  // counts.
  EXPECT_EQ(t.events[0].second, R"({"search_id":")" + reg->id +
                                    R"(","event":"done","payload":{"message":"La busqueda fallo","reason":"error"}})");
  EXPECT_TRUE(t.registry->cancel_flags.empty());
  EXPECT_TRUE(t.registry->auth_tokens.empty());

  // A success sends its one end; a broken lock leaves the entry alone.
  auto reg2 = register_search(*t.registry, "search-", "x");
  // Registered before the lock is marked broken, so there is an entry that can be left behind.
  ASSERT_TRUE(reg2.ok());
  t.registry->cancel_mutex.mark_broken();
  run_search_job(JobFrame{t.app, reg2->id, reg2->flag},
                 [](SearchProgress& progress) -> Result<SearchEnd> { return progress.end("end_pages"); });
  // The count goes from 1 to 2: the end event is sent even though the entry cannot be removed.
  EXPECT_EQ(t.events.size(), 2u);
  EXPECT_EQ(t.registry->cancel_flags.count(reg2->id), 1u);
}

}  // namespace
