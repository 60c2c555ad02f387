// The Bandcamp search through its commands against the loopback fake: discovery into the saved
// search, the detail phase, cancel and resume, and the mends around resume and start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "support/clock_scope.hpp"
#include "search_cache/commands.hpp"
#include "search_cache/sql.hpp"
#include "search_cache/store.hpp"
#include "searches/bandcamp_search.hpp"
#include "support/fake_server.hpp"
#include "support/test_app.hpp"

using namespace tovenal_desktop_lib;
using test_support::FakeServer;
namespace sc = tovenal_desktop_lib::search_cache;

namespace {

constexpr const char* kUser = "user-1";

// Each test builds its own fake server, temporary directory, app and search cache, so saved
// searches and recorded events do not leak between tests. `on_event` is declared last and so
// destroyed first, which is why the destructor body has to wait for the jobs before any member
// goes away.
struct Harness {
  FakeServer fake;
  std::string dir = test_support::make_temp_dir("tovenal-bandcamp");
  test_support::TestApp t;
  std::shared_ptr<sc::SearchCacheDb> cache;
  test_support::ClockScope clock;
  // Runs on the job's thread for every event, before it is recorded.
  std::function<void(const json& event)> on_event;

  // `fake` is initialised before this body runs, so its address can be handed to the app as the
  // Bandcamp one. The cache is opened on the test's own directory and given to the app, so the
  // commands and the direct `sc::` calls in the tests work on the same saved searches.
  explicit Harness(const json& scenario) : fake("fake_bandcamp.py", scenario) {
    t.manage_outside({.bandcamp_url = fake.base()});
    cache = sc::open_search_cache(dir);
    t.app.manage(cache);
    // Replaces the app's event sink. The hook is called before `t.m` is taken, so it may start or
    // cancel searches without holding the lock that guards the recorded events. Because it runs
    // inside the emit, the job does not go on until the hook returns, which lets a test cancel at
    // an exact event.
    t.state->ops.emit = [this](std::string_view name, const std::string& payload) {
      json e = json::parse(payload);
      if (on_event) on_event(e);
      std::lock_guard l(t.m);
      t.events.emplace_back(std::string(name), payload);
      return true;
    };
  }
  ~Harness() {
    // The jobs use the cache, the fake and the emit callback, which captures this object, so they
    // must have ended before anything is torn down. The directory goes last, after the harness has
    // let go of its cache.
    shell::wait_for_tasks(*t.state);
    cache.reset();
    std::filesystem::remove_all(dir);
  }

  // Starts a search, waits for its job and answers the search id (or the command's error).
  test_support::TestApp::Answer run(const json& filters, std::optional<std::string> resume = std::nullopt) {
    json args = {{"userId", kUser}, {"filters", filters}};
    // The key is left out entirely for a fresh search. Since the wait below also covers the job, a
    // caller may read events, saved state and the fake's requests as soon as this returns.
    if (resume) args["resumeSearchId"] = *resume;
    auto answer = t.call("start_bandcamp_search", args);
    shell::wait_for_tasks(*t.state);
    return answer;
  }

  // The events of one search: "item <uri tail> <position>" or the kind and its payload.
  std::vector<std::string> events_of(const std::string& search_id) {
    // Takes the id answered by the start command, which names one run; the id of the saved search
    // is a different one and matches no event. An address ending in "/album/a-1" with position 1
    // becomes "item a-1 1". Other payloads are compared as dumped text, so a missing or extra key
    // fails a test.
    std::vector<std::string> out;
    std::lock_guard l(t.m);
    for (const auto& [name, text] : t.events) {
      EXPECT_EQ(name, "bandcamp-search");
      json e = json::parse(text);
      if (e["search_id"] != search_id) continue;
      if (e["event"] == "item") {
        const json& it = e["payload"]["item"];
        std::string uri = it["uri"];
        out.push_back("item " + uri.substr(uri.rfind('/') + 1) + " " + it["sourcePosition"].dump());
      } else {
        out.push_back(e["event"].get<std::string>() + " " + e["payload"].dump());
      }
    }
    return out;
  }

  // Sets every registered flag instead of one, because the hooks call it from the job's thread
  // while `run` is still waiting and the test does not know the search id yet. The registry's lock
  // is held while the map is walked.
  void cancel_all() {
    auto g = t.registry->cancel_mutex.lock();
    for (auto& [id, flag] : t.registry->cancel_flags) flag->store(true);
  }
  // The events with every item written as "item", and the items apart: pages end in any order.
  std::pair<std::vector<std::string>, std::set<std::string>> shape_of(const std::string& search_id) {
    std::pair<std::vector<std::string>, std::set<std::string>> out;
    for (auto& e : events_of(search_id)) {
      if (e.rfind("item ", 0) == 0) {
        out.second.insert(e);
        e = "item";
      }
      out.first.push_back(e);
    }
    return out;
  }

  // Uses EXPECT and falls back to an empty id, since the ASSERT macros return without a value and
  // cannot be used in a function that answers a string.
  std::string only_saved_search() {
    auto list = sc::list_saved_searches(kUser, "bandcamp", *cache);
    EXPECT_TRUE(list.ok());
    EXPECT_EQ(list->size(), 1u);
    return list->empty() ? "" : list->front().id;
  }
  // The id must be that of a saved search belonging to `kUser`, as the result is dereferenced
  // without a check.
  sc::SavedSearchDetail saved(const std::string& id) { return *sc::load_saved_search_detail(*cache, id, kUser); }
  // Answers only the part of each key after its last slash, so the tests need not know the fake's
  // address.
  std::vector<std::string> pending_keys(const std::string& id) {
    std::vector<std::string> out;
    auto pending = sc::pending_detail_items(*cache, id);
    for (auto& p : *pending) out.push_back(p.item_key.substr(p.item_key.rfind('/') + 1));
    return out;
  }
  // Tells the two kinds of traffic apart by method: discovery is sent as POST with a JSON body,
  // release pages are fetched with GET. The bodies come in the order the fake recorded them, so
  // `at(0)` is the first Discover page asked for.
  std::vector<json> discover_bodies() {
    std::vector<json> out;
    for (const auto& r : fake.requests())
      if (r["method"] == "POST") out.push_back(json::parse(r["body"].get<std::string>()));
    return out;
  }
  size_t page_requests() {
    size_t n = 0;
    for (const auto& r : fake.requests()) n += r["method"] == "GET";
    return n;
  }
};

// A null cursor, the default, stands for a last page. `result_count` is what the server claims in
// total and may be far from the number of results given, which several tests rely on.
json page(json results, int result_count, json cursor = nullptr) {
  return {{"results", std::move(results)}, {"result_count", result_count}, {"cursor", std::move(cursor)}};
}
json scenario_of(std::vector<json> pages) {
  json s = json::object();
  s["pages"] = std::move(pages);
  return s;
}

// Without `max` the filter has no `maxResults` key at all, while 0 is sent as a real 0. The paging
// test passes 0 and still gets all six releases, so 0 means no cap.
json tags(std::vector<std::string> t, std::optional<uint64_t> max = std::nullopt) {
  json f = {{"tags", t}};
  if (max) f["maxResults"] = *max;
  return f;
}

// The four builders here write the exact payload text the job must emit, Spanish message included.
// A discovery status has no "pending" key, and its errors and processed counts are zero because no
// release has been fetched at that stage.
std::string discovering(int discovered, int available, int page) {
  return "status " + json{{"available", available},
                          {"discovered", discovered},
                          {"errors", 0},
                          {"message", std::to_string(discovered) + " releases descubiertos de " +
                                          std::to_string(available) + " disponibles"},
                          {"page", page},
                          {"phase", "discovering"},
                          {"processed", 0}}
                         .dump();
}
// `processed` counts releases that ended with an error too, so `errors` is a part of it and not an
// addition. `page` is the number of Discover pages read in this run, which is 0 when a resume goes
// straight to the details.
std::string processing(int processed, int discovered, int available, int page, int pending, int errors = 0) {
  return "status " + json{{"available", available},
                          {"discovered", discovered},
                          {"errors", errors},
                          {"message", "Procesados " + std::to_string(processed) + " de " +
                                          std::to_string(discovered) + " releases"},
                          {"page", page},
                          {"pending", pending},
                          {"phase", "processing"},
                          {"processed", processed}}
                         .dump();
}
std::string done(const std::string& reason, int processed, int discovered, int available, int pending,
                 int errors = 0) {
  return "done " + json{{"available", available},   {"discovered", discovered}, {"errors", errors},
                        {"pending", pending},       {"processed", processed},   {"reason", reason}}
                       .dump();
}
// A run that fails ends with the same "done" event as the others, but with a message in place of
// the counts.
std::string error_end(const std::string& message) {
  return "done " + json{{"message", message}, {"reason", "error"}}.dump();
}

// The plain path: one Discover page, then each release sent as an item followed by a status, with
// pending going from 1 to 0. Items are compared through `shape_of`, as either release may finish
// first.
TEST(BandcampSearch, DiscoversThenCompletesEveryRelease) {
  Harness h(scenario_of({page({"a-1", "a-2"}, 2, "c2")}));
  auto started = h.run(tags({" Ambient ", "Deep House"}));
  ASSERT_TRUE(started.ok) << started.text;
  std::string id = json::parse(started.text);
  EXPECT_EQ(id.rfind("bandcamp-search-", 0), 0u);
  auto [events, items] = h.shape_of(id);
  EXPECT_EQ(events, (std::vector<std::string>{discovering(2, 2, 1), "item", processing(1, 2, 2, 1, 1), "item",
                                              processing(2, 2, 2, 1, 0), done("complete", 2, 2, 2, 0)}));
  EXPECT_EQ(items, (std::set<std::string>{"item a-1 1", "item a-2 2"}));
  // The request carries normalised tags: " Ambient " is trimmed and lowercased and "Deep House"
  // gets a hyphen. The label checked further down keeps the tags as typed, joined by a comma,
  // hence its odd spaces.
  EXPECT_EQ(h.discover_bodies().at(0)["tag_norm_names"], json({"ambient", "deep-house"}));
  EXPECT_EQ(h.discover_bodies().at(0)["cursor"], nullptr);

  std::string saved_id = h.only_saved_search();
  auto detail = h.saved(saved_id);
  EXPECT_EQ(detail.label, " Ambient , Deep House");
  EXPECT_EQ(detail.status, "completed");
  // Discovery is done because two releases were found and the server claims two, even though it
  // also gave a cursor. That cursor is still stored next to the flag, so it is `discovery_done`,
  // not an empty cursor, that tells a resume to skip discovery.
  EXPECT_EQ(detail.resumeState, json::parse(R"({"cursor":"c2","discovery_done":true,"tags":["ambient","deep-house"],
                                               "total_available":2})"));
  ASSERT_EQ(detail.items.size(), 2u);
  EXPECT_EQ(detail.items[0]["title"], "Album a-1");
  EXPECT_EQ(detail.items[0]["label"], "Label a-1");
  EXPECT_EQ(detail.items[0]["matchedTags"], json({"ambient"}));
  // The run's cancel flag must be gone once the job has ended, or the registry would grow with
  // each search.
  EXPECT_EQ(h.t.registry->cancel_flags.size(), 0u);
}

TEST(BandcampSearch, CapSkipsAndRepeatsTakeNoPosition) {
  // With a cap of 2, a-1 takes position 1; the merch address, the second a-1, the foreign host and
  // the entry without an address are passed over; a-2 takes position 2 and fills the cap. Had
  // skipped entries used up positions or the cap, a-2 would be numbered 6 or never be reached.
  json results = {"a-1",
                  {{"item_url", "{base}/merch/shirt"}},
                  "a-1",
                  {{"item_url", "https://elsewhere.example/album/x"}},
                  {{"title", "no address"}},
                  "a-2",
                  "a-3",
                  "a-4"};
  Harness h(scenario_of({page(results, 100, "c2")}));
  auto started = h.run(tags({"ambient"}, 2));
  ASSERT_TRUE(started.ok) << started.text;
  auto [events, items] = h.shape_of(json::parse(started.text));
  EXPECT_EQ(events.front(), discovering(2, 100, 1));
  EXPECT_EQ(items, (std::set<std::string>{"item a-1 1", "item a-2 2"}));
  EXPECT_EQ(events.back(), done("complete", 2, 2, 100, 0));
  // The cap ends discovery although the page offers cursor c2 and claims 100 results, and a-3 and
  // a-4 are not fetched either.
  EXPECT_EQ(h.discover_bodies().size(), 1u);
  EXPECT_EQ(h.page_requests(), 2u);
}

TEST(BandcampSearch, PagesFollowTheCursorUntilTheCountIsReached) {
  Harness h(json{{"generate", {{"count", 6}, {"per_page", 3}, {"result_count", 6}}}});
  auto started = h.run(tags({"ambient"}, 0));
  ASSERT_TRUE(started.ok) << started.text;
  auto events = h.events_of(json::parse(started.text));
  // Both discovery statuses come before any item, so the detail phase starts only after the last
  // page has been read: 3 of 6 after page one, 6 of 6 after page two.
  EXPECT_EQ(events[0], discovering(3, 6, 1));
  EXPECT_EQ(events[1], discovering(6, 6, 2));
  EXPECT_EQ(events.back(), done("complete", 6, 6, 6, 0));
  auto bodies = h.discover_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1]["cursor"], "c2");
}

TEST(BandcampSearch, DiscoveryNeverPagesForEver) {
  // A cursor that keeps coming back, then a page that brings nothing new.
  Harness h(json{{"rules",
              {{{"path", "/api/discover/1/discover_web"},
                {"status", 200},
                {"body", json{{"results", {{{"item_url", "{base}/album/same"}}}}, {"result_count", 50},
                              {"cursor", "again"}}}}}}});
  auto started = h.run(tags({"ambient"}));
  ASSERT_TRUE(started.ok) << started.text;
  // The first request sends no cursor and is given "again"; the second sends "again" and gets the
  // same one back, so there is nowhere further to go. The search still ends as complete, with 1
  // release found of the 50 claimed.
  EXPECT_EQ(h.discover_bodies().size(), 2u);
  EXPECT_EQ(h.events_of(json::parse(started.text)).back(), done("complete", 1, 1, 50, 0));
}

TEST(BandcampSearch, DiscoveryGoesOnPastPagesThatAddNothing) {
  json foreign = json::array();
  for (int i = 0; i < 3; ++i) foreign.push_back({{"item_url", "https://elsewhere.example/album/x" + std::to_string(i)}});
  // Builds `n` pages with no usable release, each with a cursor of its own (c1, c2 and so on), so
  // that the stop on a repeated cursor does not come into play and only the count of fruitless
  // pages can end discovery.
  auto empty_pages = [&](int n, int from) {
    std::vector<json> pages;
    for (int i = 0; i < n; ++i) pages.push_back(page(foreign, 1000, "c" + std::to_string(from + i)));
    return pages;
  };
  auto with_last = [](std::vector<json> pages, json last) {
    pages.push_back(std::move(last));
    return pages;
  };
  struct Case {
    const char* name;
    std::vector<json> pages;
    std::vector<std::string> stored;  // pending before the run, as a stop right after storing them leaves
    size_t requests;
    size_t items;
  };
  // The limit is five pages in a row that add nothing. After four, the fifth request still finds
  // a-1; after five, the page holding a-1 is never asked for, giving 5 requests and 0 items. In
  // the resumed case the first page brings only stored keys, so it adds nothing, yet the second
  // must still be read to reach 4 items.
  const Case cases[] = {
      {"foreign first page", {page(foreign, 6, "c1"), page({"a-1", "a-2", "a-3"}, 6)}, {}, 2, 3},
      {"four empty pages then results", with_last(empty_pages(4, 1), page({"a-1"}, 1000)), {}, 5, 1},
      {"five empty pages end it", with_last(empty_pages(5, 1), page({"a-1"}, 1000)), {}, 5, 0},
      {"resumed page already stored", {page({"a-1", "a-2"}, 4, "c2"), page({"a-3", "a-4"}, 4)}, {"a-1", "a-2"}, 2, 4},
  };
  for (const auto& c : cases) {
    Harness h(scenario_of(c.pages));
    std::optional<std::string> resume;
    if (!c.stored.empty()) {
      resume = *sc::create_saved_search(*h.cache, kUser, "bandcamp", "ambient");
      std::vector<sc::SavedSearchItem> items;
      for (const auto& key : c.stored) {
        records::BandcampRelease r;
        r.uri = h.fake.base() + "/album/" + key;
        r.releaseType = "album";
        r.supportersCountType = "unavailable";
        items.push_back({r.uri, false, records::bandcamp_release_to_value(r)});
      }
      ASSERT_TRUE(sc::append_saved_search_items(*h.cache, *resume, items));
      // The saved state has tags but no cursor, as if the job had stopped after storing the items
      // and before saving where it was. The resume therefore asks for the first page again and
      // must recognise a-1 and a-2 as already stored.
      ASSERT_TRUE(sc::save_resume_state(*h.cache, *resume, {{"discovery_done", false}, {"tags", {"ambient"}}},
                                        sc::SavedStatus::Running));
    }
    auto started = h.run(tags({"ambient"}), resume);
    ASSERT_TRUE(started.ok) << started.text;
    EXPECT_EQ(h.discover_bodies().size(), c.requests) << c.name;
    auto detail = h.saved(h.only_saved_search());
    EXPECT_EQ(detail.items.size(), c.items) << c.name;
    // Holds for the case with no items as well: giving up after fruitless pages counts as finished
    // discovery, so a later resume does not go through the same pages again.
    EXPECT_EQ(detail.resumeState["discovery_done"], true) << c.name;
    EXPECT_EQ(h.events_of(json::parse(started.text)).back().rfind("done {", 0), 0u) << c.name;
  }
}

TEST(BandcampSearch, UncappedDiscoveryStopsAtItsPageBound) {
  // Every page brings one new release and a fresh cursor, and claims far more to come.
  Harness h(json{{"generate", {{"count", 2100}, {"per_page", 1}, {"result_count", 1000000}}}});
  std::string stop_message;
  h.on_event = [&](const json& e) {
    // The notice about the bound is a status with a message but no phase; the regular progress
    // statuses carry both. Cancelling on anything earlier would end discovery before the bound is
    // reached.
    if (e["event"] != "status" || !e["payload"].contains("message") || e["payload"].contains("phase")) return;
    stop_message = e["payload"]["message"];
    h.cancel_all();  // the detail phase of 2000 releases is not what this is about
  };
  auto started = h.run(tags({"ambient"}));
  ASSERT_TRUE(started.ok) << started.text;
  EXPECT_EQ(h.discover_bodies().size(), 2000u);
  EXPECT_EQ(stop_message.rfind("Se detuvo el descubrimiento tras 2000 paginas", 0), 0u) << stop_message;
  auto detail = h.saved(h.only_saved_search());
  EXPECT_EQ(detail.resumeState["discovery_done"], true);
  EXPECT_EQ(detail.resultCount, 2000);
}

TEST(BandcampSearch, CancelDuringDiscoveryThenResumeFromTheCursor) {
  Harness h(json{{"generate", {{"count", 4}, {"per_page", 2}, {"result_count", 4}}}});
  h.on_event = [&](const json& e) {
    // `value` with a default is used because not every status has to carry a page. Cancelling here
    // stops the run after the first page is stored and before the second is requested.
    if (e["event"] == "status" && e["payload"].value("page", 0) == 1) {
      h.cancel_all();
    }
  };
  auto first = h.run(tags({"ambient"}));
  ASSERT_TRUE(first.ok) << first.text;
  std::string saved_id = h.only_saved_search();
  EXPECT_EQ(h.events_of(json::parse(first.text)),
            (std::vector<std::string>{discovering(2, 4, 1), done("cancelled", 0, 2, 4, 2)}));
  EXPECT_EQ(h.page_requests(), 0u);  // the cancelled fetches asked for nothing
  auto detail = h.saved(saved_id);
  EXPECT_EQ(detail.status, "aborted");
  EXPECT_EQ(detail.resumeState["discovery_done"], false);
  // The saved cursor points at the page not yet read, so the resume can go on from it without
  // asking for page one again.
  EXPECT_EQ(detail.resumeState["cursor"], "c2");

  // The hook must be taken off first, as the resumed run would otherwise be cancelled at its own
  // first page.
  h.on_event = {};
  // The call's tags differ: the stored ones go with the stored cursor.
  auto second = h.run(tags({"something else"}), saved_id);
  ASSERT_TRUE(second.ok) << second.text;
  auto bodies = h.discover_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1]["cursor"], "c2");
  // A cursor belongs to the query that produced it, so sending it with the new call's tags would
  // mix two searches.
  EXPECT_EQ(bodies[1]["tag_norm_names"], json({"ambient"}));
  auto events = h.events_of(json::parse(second.text));
  EXPECT_EQ(events.front(), discovering(2, 4, 1));
  // a-1 and a-2 were stored but never fetched, so they are fetched now under their old positions,
  // and the new page adds 3 and 4.
  std::set<std::string> items;
  for (const auto& e : events)
    if (e.rfind("item ", 0) == 0) items.insert(e);
  // Positions go on after the two stored items.
  EXPECT_EQ(items, (std::set<std::string>{"item a-1 1", "item a-2 2", "item a-3 3", "item a-4 4"}));
  EXPECT_EQ(events.back(), done("complete", 4, 4, 4, 0));
  EXPECT_EQ(h.saved(saved_id).status, "completed");
}

TEST(BandcampSearch, CancelDuringDetailsLeavesTheRestPending) {
  Harness h(json{{"generate", {{"count", 6}, {"per_page", 6}, {"result_count", 6}}}});
  bool cancelled = false;
  h.on_event = [&](const json& e) {
    if (e["event"] == "item" && !cancelled) {
      cancelled = true;
      h.cancel_all();
    }
  };
  auto first = h.run(tags({"ambient"}));
  ASSERT_TRUE(first.ok) << first.text;
  auto events = h.events_of(json::parse(first.text));
  // The discovery status, one item, the status that follows it and the end. The five other
  // releases must send no item after the cancel, and must stay pending instead of being stored as
  // failed.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events.back(), done("cancelled", 1, 6, 6, 5));
  std::string saved_id = h.only_saved_search();
  EXPECT_EQ(h.saved(saved_id).status, "aborted");
  EXPECT_EQ(h.pending_keys(saved_id).size(), 5u);

  // Resumed after discovery: no Discover request, only the pending five, finals counted.
  h.on_event = {};
  size_t discover_before = h.discover_bodies().size();
  auto second = h.run(tags({"ambient"}), saved_id);
  ASSERT_TRUE(second.ok) << second.text;
  EXPECT_EQ(h.discover_bodies().size(), discover_before);
  auto resumed = h.events_of(json::parse(second.text));
  // Five items with a status each, plus the end, make 11, so there is no discovery status among
  // them. The first status says 2 processed and 4 pending because the release finished before the
  // cancel is counted from the start.
  EXPECT_EQ(resumed.size(), 11u);
  EXPECT_EQ(resumed[1], processing(2, 6, 6, 0, 4));
  EXPECT_EQ(resumed.back(), done("complete", 6, 6, 6, 0));
  EXPECT_TRUE(h.pending_keys(saved_id).empty());
  EXPECT_EQ(h.saved(saved_id).items.size(), 6u);
}

TEST(BandcampSearch, RunFailuresEndTheSearchAsFailed) {
  struct Case {
    json filters;
    std::string message;
  };
  // In the first case every tag normalises to nothing, which counts as giving no tags. Both
  // searches are accepted by the command and fail inside the job, so the answer is ok and the
  // message arrives in the "done" event, while the saved search stays behind as failed.
  const Case cases[] = {
      {tags({"", "!!!", "日本語"}), "Introduce al menos un tag de Bandcamp."},
      {tags({"a", "b", "c", "d", "e", "f"}), "Bandcamp permite combinar hasta 5 tags por búsqueda."},
  };
  for (const auto& c : cases) {
    Harness h(scenario_of({}));
    auto started = h.run(c.filters);
    ASSERT_TRUE(started.ok) << started.text;
    EXPECT_EQ(h.events_of(json::parse(started.text)), std::vector<std::string>{error_end(c.message)});
    EXPECT_EQ(h.saved(h.only_saved_search()).status, "failed");
    EXPECT_EQ(h.t.registry->cancel_flags.size(), 0u);
  }
  Harness h(json{{"rules", {{{"path", "/api/discover/1/discover_web"}, {"status", 503}}}}});
  // Six tags are given but the last normalises to nothing, so five remain and the limit is not
  // exceeded. This shows that the limit is applied after normalising; the run gets as far as the
  // request and fails on the 503.
  auto started = h.run(tags({"a", "b", "c", "d", "e", "日本語"}));
  EXPECT_EQ(h.events_of(json::parse(started.text)).back(),
            error_end("Bandcamp devolvió HTTP 503 Service Unavailable al descubrir releases."));
  EXPECT_EQ(h.discover_bodies().at(0)["tag_norm_names"].size(), 5u);
}

TEST(BandcampSearch, UnreadablePendingItemsEndFinalByTheirKey) {
  struct Case {
    const char* name;
    std::string payload;  // stored as it is
    std::string error;
  };
  const std::string prefix = "No se pudo leer el release guardado: ";
  // A stored release is used only if it parses, has the right types and has an address equal to
  // its item key. An empty object parses well enough but fails on the address. The expected text
  // for broken JSON is taken from the parser itself, so it does not depend on the parser's
  // wording.
  const Case cases[] = {
      {"wrong type", R"({"title":null})", prefix + "invalid type: null, expected a string"},
      {"no fields", "{}", prefix + "su dirección no coincide con la clave"},
      {"another address", R"({"uri":"https://elsewhere.example/album/x"})",
       prefix + "su dirección no coincide con la clave"},
      {"not JSON", "{\"title\": ", prefix + records::parse_json("{\"title\": ").error()},
  };
  for (const auto& c : cases) {
    Harness h(scenario_of({}));
    auto saved_id = *sc::create_saved_search(*h.cache, kUser, "bandcamp", "ambient");
    records::BandcampRelease good;
    good.uri = h.fake.base() + "/album/good";
    good.releaseType = "album";
    good.supportersCountType = "unavailable";
    good.sourcePosition = 2;
    std::string bad_key = h.fake.base() + "/album/bad";
    ASSERT_TRUE(sc::append_saved_search_items(*h.cache, saved_id,
                                              {{bad_key, false, json::object()},
                                               {good.uri, false, records::bandcamp_release_to_value(good)}}));
    // The payload is overwritten in the table because the append call takes a JSON value and could
    // not store text that is not JSON.
    ASSERT_TRUE(sc::with_cache_lock(*h.cache, "", [&](sqlite3* db) {
      return sc::execute(db, "UPDATE saved_search_items SET payload = ?1 WHERE item_key = ?2", {c.payload, bad_key});
    }));
    ASSERT_TRUE(sc::save_resume_state(*h.cache, saved_id,
                                      {{"cursor", nullptr}, {"discovery_done", true}, {"tags", {"ambient"}},
                                       {"total_available", 2}},
                                      sc::SavedStatus::Aborted));
    auto started = h.run(tags({"ambient"}), saved_id);
    ASSERT_TRUE(started.ok) << started.text;
    // The unreadable release counts as processed and as the one error, and nothing is left
    // pending. If it stayed pending, the search could never be completed, however often it was
    // resumed.
    EXPECT_EQ(h.events_of(json::parse(started.text)).back(), done("complete", 2, 2, 2, 0, 1)) << c.name;
    auto detail = h.saved(saved_id);
    EXPECT_EQ(detail.status, "completed") << c.name;
    ASSERT_EQ(detail.items.size(), 2u) << c.name;
    // The address in the final item is rebuilt from the key, as the payload may hold none or a
    // foreign one.
    EXPECT_EQ(detail.items[0]["uri"], bad_key) << c.name;
    EXPECT_EQ(detail.items[0]["error"], c.error) << c.name;
    EXPECT_EQ(detail.items[1]["error"], "") << c.name;
    // Only the good release is fetched; the foreign address in the damaged payload is not
    // followed.
    EXPECT_EQ(h.page_requests(), 1u) << c.name;
  }
}

TEST(BandcampSearch, ManyPendingReleasesAreEachFetchedOnce) {
  // More than two of the chunks in which pending releases are read, with a final one between.
  constexpr int kPending = 520;
  Harness h(scenario_of({}));
  auto saved_id = *sc::create_saved_search(*h.cache, kUser, "bandcamp", "ambient");
  std::vector<sc::SavedSearchItem> items;
  for (int i = 1; i <= kPending + 1; ++i) {
    records::BandcampRelease r;
    r.uri = h.fake.base() + "/album/a-" + std::to_string(i);
    r.releaseType = "album";
    r.supportersCountType = "unavailable";
    r.sourcePosition = i;
    // Item 300 is stored as final, so the pending ones are 1 to 299 and 301 to 521, which makes
    // 520 in all.
    items.push_back({r.uri, i == 300, records::bandcamp_release_to_value(r)});
  }
  ASSERT_TRUE(sc::append_saved_search_items(*h.cache, saved_id, items));
  ASSERT_TRUE(sc::save_resume_state(*h.cache, saved_id,
                                    {{"cursor", nullptr}, {"discovery_done", true}, {"tags", {"ambient"}},
                                     {"total_available", kPending + 1}},
                                    sc::SavedStatus::Aborted));
  auto started = h.run(tags({"ambient"}), saved_id);
  ASSERT_TRUE(started.ok) << started.text;
  EXPECT_EQ(h.events_of(json::parse(started.text)).back(),
            done("complete", kPending + 1, kPending + 1, kPending + 1, 0));
  // Counts requests by path. The size check catches a release that was missed and the loop one
  // fetched twice, as could happen where one chunk ends and the next begins while items are
  // turning final.
  std::map<std::string, int> asked;
  for (const auto& r : h.fake.requests())
    if (r["method"] == "GET") ++asked[r["path"].get<std::string>()];
  EXPECT_EQ(asked.size(), static_cast<size_t>(kPending));
  EXPECT_EQ(asked.count("/album/a-300"), 0u);
  for (const auto& [path, n] : asked) EXPECT_EQ(n, 1) << path;
  EXPECT_TRUE(h.pending_keys(saved_id).empty());
}

TEST(BandcampSearch, StartRefusals) {
  // The fake holds back the page of a-1 until this file exists, which keeps the first job running
  // for as long as the test needs.
  std::string hold = test_support::make_temp_dir("tovenal-hold") + "/go";
  json scenario = scenario_of({page({"a-1"}, 1)});
  scenario["albums"] = {{"/album/a-1", {{"hold_file", hold}}}};
  Harness h(scenario);
  // Another source's saved search is not resumed as a Bandcamp one.
  auto discogs_id = *sc::create_saved_search(*h.cache, kUser, "discogs", "x");
  auto refused = h.run(tags({"ambient"}), discogs_id);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "La búsqueda guardada no es una búsqueda de Bandcamp.");
  EXPECT_FALSE(h.run(tags({"ambient"}), "no-such-id").ok);

  // While a job runs on a saved search, a resume of it starts nothing.
  auto first = h.t.call("start_bandcamp_search", {{"userId", kUser}, {"filters", tags({"ambient"})}});
  ASSERT_TRUE(first.ok) << first.text;
  std::string saved_id;
  auto list = sc::list_saved_searches(kUser, "bandcamp", *h.cache);
  for (const auto& s : *list) saved_id = s.id;
  auto second = h.t.call("start_bandcamp_search",
                         {{"userId", kUser}, {"filters", tags({"ambient"})}, {"resumeSearchId", saved_id}});
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.text, "Esta búsqueda de Bandcamp ya se está ejecutando.");
  std::ofstream(hold) << "go";
  shell::wait_for_tasks(*h.t.state);
  EXPECT_EQ(h.saved(saved_id).status, "completed");

  // A broken registry lock leaves no saved search behind.
  h.t.registry->cancel_mutex.mark_broken();
  auto broken = h.t.call("start_bandcamp_search", {{"userId", kUser}, {"filters", tags({"jazz"})}});
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.text, "No se pudo preparar la búsqueda de Bandcamp");
  EXPECT_EQ(sc::list_saved_searches(kUser, "bandcamp", *h.cache)->size(), 1u);
  auto cancel = h.t.call("cancel_bandcamp_search", {{"searchId", "x"}});
  EXPECT_EQ(cancel.text, "No se pudo cancelar la búsqueda");
  std::filesystem::remove_all(std::filesystem::path(hold).parent_path());
}

TEST(BandcampSearch, ResumeIsTakenAtDoneAndPastADamagedFinalItem) {
  Harness h(scenario_of({page({"a-1", "a-2"}, 2)}));
  auto first = h.run(tags({"ambient"}));
  ASSERT_TRUE(first.ok) << first.text;
  std::string saved_id = h.only_saved_search();
  // A final item that no longer reads must not keep the search from being taken up again.
  ASSERT_TRUE(sc::with_cache_lock(*h.cache, "", [&](sqlite3* db) {
    // Both releases are final by now, so the resumed run has nothing to fetch. The damaged one
    // still counts as processed and not as an error, giving 2 of 2 at the end.
    return sc::execute(db, "UPDATE saved_search_items SET payload = 'nope' WHERE item_key = ?1",
                       {h.fake.base() + "/album/a-1"});
  }));
  // A resume asked for the moment "done" arrives is taken, not refused as still running.
  std::optional<test_support::TestApp::Answer> at_done;
  h.on_event = [&](const json& e) {
    // The hook runs while "done" is being emitted, so the saved search must already be marked as
    // no longer running by then. Without the `at_done` check, each job started here would start
    // another at its own end.
    if (e["event"] == "done" && !at_done)
      at_done = h.t.call("start_bandcamp_search",
                         {{"userId", kUser}, {"filters", tags({"ambient"})}, {"resumeSearchId", saved_id}});
  };
  auto second = h.run(tags({"ambient"}), saved_id);
  ASSERT_TRUE(second.ok) << second.text;
  ASSERT_TRUE(at_done);
  EXPECT_TRUE(at_done->ok) << at_done->text;
  // The job started from inside the hook is a further one, and it has to end before the events are
  // read and the harness goes away.
  shell::wait_for_tasks(*h.t.state);
  EXPECT_EQ(h.events_of(json::parse(second.text)).back(), done("complete", 2, 2, 2, 0));
}

// Arguments are checked before anything is started, and the error names the argument and the
// command. Cancelling an id that is not registered is not an error, so a cancel that comes after
// the job has ended does no harm.
TEST(BandcampSearch, CommandArguments) {
  Harness h(scenario_of({}));
  auto bad = h.t.call("start_bandcamp_search", {{"userId", kUser}, {"filters", {{"maxResults", 3}}}});
  EXPECT_EQ(bad.text, "invalid args `filters` for command `start_bandcamp_search`: missing field `tags`");
  auto no_user = h.t.call("start_bandcamp_search", {{"filters", tags({"x"})}});
  EXPECT_EQ(no_user.text,
            "invalid args `userId` for command `start_bandcamp_search`: command start_bandcamp_search missing "
            "required key userId");
  auto unknown = h.t.call("cancel_bandcamp_search", {{"searchId", "bandcamp-search-1"}});
  EXPECT_TRUE(unknown.ok);
  EXPECT_EQ(unknown.text, "null");
}

}  // namespace
