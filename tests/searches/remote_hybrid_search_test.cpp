// The remote hybrid search in process: the start command, the job, the catalogue service fake,
// the Discogs fake and a real cache file, whose every checkpoint a trigger keeps.
#include "searches/remote_hybrid_search.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/clock_scope.hpp"
#include "search_cache/db.hpp"
#include "search_cache/sql.hpp"
#include "search_cache/store.hpp"
#include "sources/catalog_candidates.hpp"
#include "sources/discogs_client.hpp"
#include "support/catalog_service_fake.hpp"
#include "support/discogs_fake.hpp"
#include "support/events.hpp"
#include "support/filters.hpp"
#include "support/test_app.hpp"

using namespace tovenal_desktop_lib;
using records::SearchFilters;
using test_support::wide_filters;
using test_support::FakeCatalogService;
using test_support::done;
using test_support::error_end;
using test_support::FakeDiscogs;
using test_support::item;
using test_support::status;
namespace sc = tovenal_desktop_lib::search_cache;

namespace {

// Owner of the stored Discogs token and of the saved searches; a search saved for another user
// cannot be resumed with it.
constexpr const char* kUser = "remote-user";

// A release that the year filter turns away.
json old_release(int id) {
  return {{"id", id}, {"title", "Old " + std::to_string(id)}, {"year", 1850}, {"genres", {"Rock"}}};
}

// One logged write of a resume state: the saved search's status at that moment and the state
// itself.
struct Checkpoint {
  std::string status;
  json state;
};

// Runs the real start command and job against the two fakes, a temporary cache and a fixed clock.
// The fakes are held by reference, so a test has to declare them before the scope. Events collect
// in the test app and checkpoints in a table of the cache, and both can be read once the job has
// ended.
struct RemoteScope {
  test_support::ClockScope clock;
  test_support::TestApp t;
  std::string folder = test_support::make_temp_dir("tovenal-remote-cache");
  std::shared_ptr<sc::SearchCacheDb> cache;
  FakeDiscogs& discogs;
  FakeCatalogService& catalog;
  // Called inside the emit, so the sender waits until it returns. Set it before the search starts,
  // because the job reads it from its own thread.
  std::function<void(const json&)> on_event;

  RemoteScope(FakeDiscogs& d, FakeCatalogService& c, const std::string& catalog_override = "")
      : discogs(d), catalog(c) {
    t.manage_outside({.discogs_api_url = discogs.base(), .catalog_service_url = catalog_override});
    cache = std::shared_ptr<sc::SearchCacheDb>(sc::open_search_cache(folder).release());
    // The app and this scope share one cache, so the tests read through the same object the job
    // writes to.
    t.app.manage(cache);
    // Every write of a resume state, in order.
    sql("CREATE TABLE checkpoints (n INTEGER PRIMARY KEY, status TEXT, state TEXT)");
    // Fires when an update sets resume_state, even to the value it already had, so equal
    // checkpoints in a row are kept. An update that sets only the status leaves no row.
    sql("CREATE TRIGGER keep_checkpoint AFTER UPDATE OF resume_state ON saved_searches BEGIN "
        "INSERT INTO checkpoints (status, state) VALUES (NEW.status, NEW.resume_state); END");
    // The test app's own emit is kept and called first; it records the event, so on_event runs
    // when the event is already in the list.
    auto inner = t.state->ops.emit;
    t.state->ops.emit = [this, inner](std::string_view name, const std::string& payload) {
      bool ok = inner(name, payload);
      if (on_event) on_event(json::parse(payload));
      return ok;
    };
    // The start command refuses a user without a stored Discogs token, so each scope stores one up
    // front.
    auto saved = t.call("save_discogs_token", {{"userId", kUser}, {"token", "dtok"}});
    EXPECT_TRUE(saved.ok) << saved.text;
  }
  ~RemoteScope() {
    // The job's emit goes through a lambda that holds this scope, and its cache lies in the
    // folder. Both must outlive the job, so the wait comes before any removal.
    shell::wait_for_tasks(*t.state);
    std::filesystem::remove_all(folder);
  }

  void sql(const std::string& text) {
    auto r = sc::execute(cache->conn, text, {});
    // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper;
    // the test itself goes on.
    ASSERT_TRUE(r) << r.error();
  }

  // The session is what the catalogue service receives as its bearer token, apart from the Discogs
  // token stored by the constructor. A null resume leaves the argument out altogether.
  json start_args(const SearchFilters& f, const json& resume = nullptr, const std::string& session = "stok") {
    json args = {{"filters", records::search_filters_to_value(f)},
                 {"userId", kUser},
                 {"catalogApiUrl", catalog.base()},
                 {"authToken", session}};
    if (!resume.is_null()) args["resumeSearchId"] = resume;
    return args;
  }

  // Starts and waits for the job; the search id.
  std::string run(const json& args) {
    auto a = t.call("start_remote_hybrid_search", args);
    EXPECT_TRUE(a.ok) << a.text;
    // Once this returns the job has ended, so its events and checkpoints can be read as a finished
    // list.
    shell::wait_for_tasks(*t.state);
    return a.ok ? json::parse(a.text).get<std::string>() : "";
  }

  std::string saved_id() {
    // The highest rowid is the search created last. A resume adds no row, so the id stays the same
    // across runs of one search.
    auto id = sc::query_row_string(cache->conn, "SELECT id FROM saved_searches ORDER BY rowid DESC LIMIT 1", {});
    EXPECT_TRUE(id) << id.error();
    return id ? *id : "";
  }

  sc::SavedSearchDetail detail() {
    auto d = sc::load_saved_search_detail(*cache, saved_id(), kUser);
    EXPECT_TRUE(d) << d.error();
    return d ? *d : sc::SavedSearchDetail{};
  }

  // Reads rows 1 to COUNT, which needs numbers without gaps. That also holds after a test empties
  // the table, because SQLite then numbers an INTEGER PRIMARY KEY from 1 again.
  std::vector<Checkpoint> checkpoints() {
    std::vector<Checkpoint> out;
    auto n = sc::query_row_i64(cache->conn, "SELECT COUNT(*) FROM checkpoints", {});
    for (int64_t i = 1; n && i <= *n; ++i) {
      auto status = sc::query_row_string(cache->conn, "SELECT status FROM checkpoints WHERE n = ?1", {i});
      auto state = sc::query_row_string(cache->conn, "SELECT state FROM checkpoints WHERE n = ?1", {i});
      out.push_back({*status, json::parse(*state)});
    }
    return out;
  }

  // "item <idx> <title>", or the kind and the payload's text, of one search; the count of
  // candidates in all that statuses carry is left out here and read by `totals`.
  std::vector<std::string> events(const std::string& search_id, std::vector<json>* totals = nullptr) {
    std::vector<std::string> out;
    // The job may still be emitting from its own thread while a test reads the list.
    std::lock_guard l(t.m);
    for (const auto& [name, text] : t.events) {
      json e = json::parse(text);
      if (name != "discogs-search" || e["search_id"] != search_id) continue;
      // A status without a total adds a null, so the entries keep step with the statuses sent.
      if (totals && e["event"] == "status") totals->push_back(e["payload"].value("total_items", json()));
      e["payload"].erase("total_items");
      out.push_back(test_support::summary(e));
    }
    return out;
  }

  std::vector<std::string> discogs_paths() { return discogs.paths(); }
  std::vector<std::string> catalog_offsets() {
    std::vector<std::string> out;
    for (const auto& r : catalog.requests()) out.push_back(r["raw_query"]);
    return out;
  }
};

// The first status of a run, before a page has come in, hence page 0. A resumed run already shows
// its stored counters here.
std::string start_status(int found, int processed) {
  return status(found, 0, processed, 1, "Consultando candidatos en el catalogo remoto...");
}
// "shown" is how many candidates the walk has been given up to and including this page, not the
// size of the page: with pages of two, the second page of three candidates reads "3 de 3".
std::string page_status(int found, int page, int processed, int shown, int total) {
  return status(found, page, processed, 0,
                "Catalogo remoto · lote " + std::to_string(page) + " recibido (" + std::to_string(shown) + " de " +
                    std::to_string(total) + " candidatos); ahora se refrescan detalles con tu token personal.");
}
// Processed counts releases that were turned away as well as matches. After one match and one
// release outside the years it reads "procesados 2" and "encontrados 1".
std::string tested(int found, int page, int processed, int total) {
  return status(found, page, processed, 0,
                "Hibrido remoto · procesados " + std::to_string(processed) + " de " + std::to_string(total) +
                    " · encontrados " + std::to_string(found));
}

// "offset" is where the current page starts and "in_page" how many of its candidates are handled;
// "found" and "processed" run on over all pages and resumes. Offset 1000 with 37 in the page means
// the walk goes on at the 1038th candidate.
json position(int64_t offset, int64_t in_page, int64_t found, int64_t processed) {
  return {{"offset", offset}, {"in_page", in_page}, {"found", found}, {"processed", processed}};
}
// The counters of each checkpoint with its status, without the filters.
std::vector<std::string> positions(const std::vector<Checkpoint>& cps) {
  std::vector<std::string> out;
  for (const auto& c : cps) {
    json p = json::object();
    // Missing counters are left out instead of shown as 0, so a state that holds only filters
    // reads "running {}".
    for (const char* k : {"offset", "in_page", "found", "processed"})
      if (c.state.contains(k)) p[k] = c.state[k];
    out.push_back(c.status + " " + p.dump());
  }
  return out;
}
// Goes through the same JSON writer as the checkpoints read back, so the key order matches and
// plain text comparison works.
std::string at(const std::string& status, int64_t offset, int64_t in_page, int64_t found, int64_t processed) {
  return status + " " + position(offset, in_page, found, processed).dump();
}

TEST(RemoteHybridSearch, StatusesCarryTheCandidateTotal) {
  FakeCatalogService catalog(json{{"candidates", {1, 2, 3}}, {"page_size", 2}});
  FakeDiscogs discogs(json::object());
  RemoteScope s(discogs, catalog);
  std::vector<json> totals;
  s.events(s.run(s.start_args(wide_filters())), &totals);
  ASSERT_GE(totals.size(), 3u);
  EXPECT_TRUE(totals.front().is_null());  // before the first page
  // The total is the service's count of all candidates, 3, and not the page size of 2.
  for (size_t i = 1; i < totals.size(); ++i) EXPECT_EQ(totals[i], 3);
}

TEST(RemoteHybridSearch, TheSettingsCatalogueAddressReplacesTheInterfaces) {
  FakeCatalogService catalog(json{{"candidates", {1}}});
  FakeDiscogs discogs(json::object());
  RemoteScope s(discogs, catalog, catalog.base());
  json args = s.start_args(wide_filters());
  // Names under .invalid never resolve, so the search can only complete if the configured address
  // took the place of this one.
  args["catalogApiUrl"] = "https://catalog.invalid";
  std::string id = s.run(args);
  EXPECT_EQ(s.catalog_offsets().size(), 1u);
  EXPECT_EQ(s.events(id).back(), done(1, 1, "remote_hybrid_complete"));
}

TEST(RemoteHybridSearch, NewSearchOverTwoPagesWithItsCheckpoints) {
  // Pages of two although 500 were asked for: the second page starts right after the first.
  FakeCatalogService catalog(json{{"candidates", {1, 2, 3}}, {"page_size", 2}});
  // Release 2 is readable but outside the years, and release 3 does not exist. Both are verdicts
  // on one release, so the walk counts them and goes on.
  FakeDiscogs discogs(json{{"releases", {{"2", old_release(2)}}},
                           {"rules", {{{"path", "/releases/3"}, {"status", 404}}}}});
  RemoteScope s(discogs, catalog);
  // Set before the start because the search id is made from it.
  s.clock.wall = 1'712'000'000'000;
  std::string id = s.run(s.start_args(wide_filters()));
  EXPECT_EQ(id, "remote-hybrid-search-1712000000000");

  const std::string discogs_failure =
      "Hibrido remoto · Discogs no devolvio 3: Discogs devolvio un error inesperado: " +
      net::http_status_error_text(404, discogs.base() + "/releases/3") + ". Se sigue con el resto.";
  // Release 2 yields a progress status without an item. Release 3 yields the failure text in place
  // of the progress status, but still raises processed to 3.
  EXPECT_EQ(s.events(id), (std::vector<std::string>{
                              start_status(0, 0), page_status(0, 1, 0, 2, 3), item(1, 1), tested(1, 1, 1, 3),
                              tested(1, 1, 2, 3), page_status(1, 1, 2, 3, 3), status(1, 1, 3, 0, discogs_failure),
                              done(1, 3, "remote_hybrid_complete")}));
  // The next offset comes from the number of candidates received, 2, and not from the 500 asked
  // for; stepping by the limit would jump over candidate 3.
  EXPECT_EQ(s.catalog_offsets(), (std::vector<std::string>{"offset=0&limit=500", "offset=2&limit=500"}));
  EXPECT_EQ(s.discogs_paths(), (std::vector<std::string>{"/releases/1", "/releases/2", "/releases/3"}));
  for (const auto& r : s.catalog.requests()) EXPECT_EQ(r["headers"]["authorization"], "Bearer stok");

  auto cps = s.checkpoints();
  // The new search is written with its filters alone, then with zeroed counters, then after each
  // candidate. Turning the page moves offset from 0 to 2 and sets in_page back to 0 while found
  // and processed stay. Completion sets in_page to 0 as well but keeps the offset of the last
  // page.
  EXPECT_EQ(positions(cps), (std::vector<std::string>{
                                "running {}", at("running", 0, 0, 0, 0), at("running", 0, 1, 1, 1),
                                at("running", 0, 2, 1, 2), at("running", 2, 0, 1, 2), at("running", 2, 1, 1, 3),
                                // Past the last page's candidates until the walk is complete.
                                at("running", 2, 1, 1, 3), at("completed", 2, 0, 1, 3)}));
  // A resume takes its filters from the stored state, so no checkpoint may drop them.
  for (const auto& c : cps) EXPECT_EQ(c.state["filters"], records::search_filters_to_value(wide_filters()));

  sc::SavedSearchDetail d = s.detail();
  EXPECT_EQ(d.source, "discogs");
  EXPECT_EQ(d.label, "Sin genero / Sin estilo / 1900-2100");
  EXPECT_EQ(d.status, "completed");
  EXPECT_EQ(d.resultCount, 1);
  ASSERT_EQ(d.items.size(), 1u);
  EXPECT_EQ(d.items[0]["title"], "Release 1");
  EXPECT_EQ(d.items[0]["uri"], "https://www.discogs.test/release/1");
  // The job takes its cancel flag and token cell out of the registry when it ends; entries left
  // behind would pile up with every search.
  EXPECT_TRUE(s.t.registry->cancel_flags.empty());
  EXPECT_TRUE(s.t.registry->auth_tokens.empty());
}

TEST(RemoteHybridSearch, CancelMidPageThenResumeFromTheStoredPosition) {
  std::string hold = test_support::make_temp_dir("tovenal-hold") + "/go";
  FakeCatalogService catalog(json{{"candidates", {1, 2, 3, 4, 5, 6}}});
  // The fake keeps its answer for release 3 back until the file exists. With "times" 1 this hits
  // only the first request, so the one made on resume is answered at once.
  FakeDiscogs discogs(json{{"rules", {{{"path", "/releases/3"}, {"hold_file", hold}, {"times", 1}}}}});
  RemoteScope s(discogs, catalog);
  auto a = s.t.call("start_remote_hybrid_search", s.start_args(wide_filters()));
  ASSERT_TRUE(a.ok) << a.text;
  std::string first = json::parse(a.text);
  // Waits up to 3000 times 10 ms, about 30 seconds, for release 3 to be asked for, so that the
  // cancel lands while its answer is pending. The list can still be empty at first, which is
  // checked before back().
  for (int i = 0; i < 3000 && (s.discogs_paths().empty() || s.discogs_paths().back() != "/releases/3"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The cancel cuts the release under way short: it is asked for again on resume.
  EXPECT_TRUE(s.t.call("cancel_discogs_search", {{"searchId", first}}).ok);
  shell::wait_for_tasks(*s.t.state);
  // Written only after the job has ended, which shows that the cancel did not need the held
  // answer.
  std::ofstream(hold) << "go";
  EXPECT_EQ(s.events(first).back(), done(2, 2, "cancelled"));
  // Release 3 got no answer, so it is not counted: in_page stays at 2, and a resume begins with
  // the third candidate.
  EXPECT_EQ(positions(s.checkpoints()).back(), at("aborted", 0, 2, 2, 2));
  EXPECT_EQ(s.detail().status, "aborted");

  // The clock stands still and the first id is free again by now. Without this step the second run
  // could get the same id, and its events would mix with the first run's.
  s.clock.wall += 1000;
  std::string second = s.run(s.start_args(wide_filters(), s.saved_id()));
  EXPECT_NE(second, first);
  // The same page is fetched again, but its first two candidates are passed over. The counters go
  // on from the stored ones, so the next match is number 3.
  EXPECT_EQ(s.events(second), (std::vector<std::string>{start_status(2, 2), page_status(2, 1, 2, 6, 6), item(3, 3),
                                                         tested(3, 1, 3, 6), item(4, 4), tested(4, 1, 4, 6),
                                                         item(5, 5), tested(5, 1, 5, 6), item(6, 6),
                                                         tested(6, 1, 6, 6), done(6, 6, "remote_hybrid_complete")}));
  EXPECT_EQ(s.discogs_paths(), (std::vector<std::string>{"/releases/1", "/releases/2", "/releases/3", "/releases/3",
                                                         "/releases/4", "/releases/5", "/releases/6"}));
  sc::SavedSearchDetail d = s.detail();
  EXPECT_EQ(d.status, "completed");
  EXPECT_EQ(d.items.size(), 6u);
  std::filesystem::remove_all(std::filesystem::path(hold).parent_path());
}

TEST(RemoteHybridSearch, ResumeFarIntoTheListSkipsWhatWasHandled) {
  std::vector<int> ids;
  for (int i = 1; i <= 1040; ++i) ids.push_back(i);
  FakeCatalogService catalog(json{{"candidates", ids}});
  FakeDiscogs discogs(json::object());
  RemoteScope s(discogs, catalog);
  auto created = sc::create_saved_search(*s.cache, kUser, "discogs", "x");
  ASSERT_TRUE(created);
  // A position written by hand: two pages of 500 behind it and 37 candidates into the third, which
  // makes 1037 processed.
  ASSERT_TRUE(sc::save_resume_state(*s.cache, *created,
                                    json{{"offset", 1000}, {"in_page", 37}, {"found", 9}, {"processed", 1037}},
                                    sc::SavedStatus::Aborted));
  std::string id = s.run(s.start_args(wide_filters(), *created));
  auto ev = s.events(id);
  ASSERT_GE(ev.size(), 3u);
  // At 500 candidates a page, offset 1000 makes this the third page, and the 40 it brings raise
  // the count shown to 1040.
  EXPECT_EQ(ev[1], page_status(9, 3, 1037, 1040, 1040));
  EXPECT_EQ(ev[2], item(10, 1038));
  // The nine stored matches and the three left, 1038 to 1040, make 12.
  EXPECT_EQ(ev.back(), done(12, 1040, "remote_hybrid_complete"));
  EXPECT_EQ(s.catalog_offsets(), (std::vector<std::string>{"offset=1000&limit=500"}));
  EXPECT_EQ(s.discogs_paths(), (std::vector<std::string>{"/releases/1038", "/releases/1039", "/releases/1040"}));
}

TEST(RemoteHybridSearch, ResultCap) {
  FakeCatalogService catalog(json{{"candidates", {1, 2, 3, 4, 5}}});
  FakeDiscogs discogs(json::object());
  RemoteScope s(discogs, catalog);
  SearchFilters f = wide_filters();
  // Two of the five candidates are enough to reach the cap, so releases 3 to 5 are never asked
  // for.
  f.tope_resultados = 2;
  std::string id = s.run(s.start_args(f));
  EXPECT_EQ(s.events(id), (std::vector<std::string>{start_status(0, 0), page_status(0, 1, 0, 5, 5), item(1, 1),
                                                     tested(1, 1, 1, 5), item(2, 2), tested(2, 1, 2, 5),
                                                     done(2, 2, "tope_resultados")}));
  auto cps = positions(s.checkpoints());
  ASSERT_GE(cps.size(), 2u);
  EXPECT_EQ(cps[cps.size() - 2], at("running", 0, 2, 2, 2));
  // The cap stops the walk inside a page, so the completed state keeps in_page at 2, unlike a walk
  // that reached the end of the list.
  EXPECT_EQ(cps.back(), at("completed", 0, 2, 2, 2));
  EXPECT_EQ(s.discogs_paths().size(), 2u);
}

TEST(RemoteHybridSearch, AReleaseIsSentAndCountedOnce) {
  FakeCatalogService catalog(json{{"candidates", {1, 1, 2}}});
  FakeDiscogs discogs(json::object());
  RemoteScope s(discogs, catalog);
  std::string first = s.run(s.start_args(wide_filters()));
  // The repeated candidate is not asked for again.
  EXPECT_EQ(s.events(first), (std::vector<std::string>{start_status(0, 0), page_status(0, 1, 0, 3, 3), item(1, 1),
                                                        tested(1, 1, 1, 3), item(2, 2), tested(2, 1, 2, 3),
                                                        done(2, 2, "remote_hybrid_complete")}));
  // The repeat is not counted as processed either: the run ends with 2 processed although the
  // service announced 3 candidates.
  EXPECT_EQ(s.discogs_paths(), (std::vector<std::string>{"/releases/1", "/releases/2"}));
  // Resuming the completed search looks at the page again but sends nothing it already kept.
  s.clock.wall += 1000;
  std::string again = s.run(s.start_args(wide_filters(), s.saved_id()));
  for (const auto& e : s.events(again)) EXPECT_EQ(e.rfind("item", 0), std::string::npos) << e;
  // The completed state points to the start of the last page, here offset 0, so both releases are
  // handled again and processed goes from 2 to 4. Found stays 2 because they are already stored.
  EXPECT_EQ(s.events(again).back(), done(2, 4, "remote_hybrid_complete"));
  EXPECT_EQ(s.detail().items.size(), 2u);
}

TEST(RemoteHybridSearch, FailuresEndTheSearchAndKeepItsPosition) {
  const std::string page_path = "/catalog/candidates";
  struct Case {
    std::string name;
    json catalog;
    json discogs_rules;
    std::string message;
    std::string last_checkpoint;
  };
  // Each case stops at another point: at a release, before the first verdict, between two pages
  // and before the first page. The last checkpoint shows how far a resume may trust the work done.
  // In the third case the page turn was already stored, so it stands at offset 2 with nothing
  // handled there.
  const std::vector<Case> cases = {
      {"Discogs refuses the token",
       {{"candidates", {1, 2, 3}}},
       {{{"path", "/releases/2"}, {"status", 401}}},
       sources::kMessage401,
       at("running", 0, 1, 1, 1)},
      {"Discogs cannot be reached at all",
       {{"candidates", {1, 2, 3, 4}}},
       {{{"prefix", "/releases/"}, {"close", true}}},
       "",  // the client's own text
       at("running", 0, 0, 0, 0)},
      {"the page after a finished page fails",
       {{"candidates", {1, 2, 3}}, {"page_size", 2}, {"rules", {{{"path", page_path}, {"query", {{"offset", "2"}}},
                                                                 {"status", 500}, {"body", "caido"}}}}},
       json::array(),
       "El catalogo remoto devolvio un error HTTP 500: Internal Server Error",
       at("running", 2, 0, 2, 2)},
      {"the session expired three times",
       {{"candidates", {1}}, {"valid_tokens", {"other"}}},
       json::array(),
       sources::kMessageSessionExpired,
       at("running", 0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCatalogService catalog(c.catalog);
    FakeDiscogs discogs(json{{"rules", c.discogs_rules}});
    RemoteScope s(discogs, catalog);
    std::string id = s.run(s.start_args(wide_filters()));
    auto ev = s.events(id);
    ASSERT_FALSE(ev.empty());
    // The summary is the event kind, a space and the payload, so dropping the five characters of
    // "done " leaves the JSON.
    json end = json::parse(ev.back().substr(5));
    EXPECT_EQ(end["reason"], "error");
    if (!c.message.empty()) {
      EXPECT_EQ(end["message"], c.message);
    }
    // The last checkpoint still says "running" because the failure changes the status without
    // writing the resume state, and the table logs only writes of that state.
    EXPECT_EQ(positions(s.checkpoints()).back(), c.last_checkpoint);
    EXPECT_EQ(s.detail().status, "failed");
    EXPECT_TRUE(s.t.registry->cancel_flags.empty());
    EXPECT_TRUE(s.t.registry->auth_tokens.empty());
  }
}

// Looks for the wanted pauses in order, with others allowed in between: 5000, 200, 15000 contains
// 5000, 15000, but 15000, 5000 does not. This lets the shorter pauses between a request's own
// retries pass.
bool has_pause_run(const std::vector<platform::Millis>& pauses, const std::vector<int64_t>& ms) {
  size_t k = 0;
  for (auto p : pauses)
    if (k < ms.size() && p.count() == ms[k]) ++k;
  return k == ms.size();
}

// No answer is no verdict on a release: the candidate is asked for again after growing pauses
// and the position never moves past it, so neither the run nor a resume skips it.
TEST(RemoteHybridSearch, UnansweredCandidatesAreAskedAgainNotSkipped) {
  FakeCatalogService catalog(json{{"candidates", {1, 2, 3}}});
  FakeDiscogs discogs(json::object());
  RemoteScope s(discogs, catalog);
  // Counts over the whole life of the scope, so later blocks compare with an earlier count and not
  // with zero.
  auto asked = [&](const std::string& path) {
    auto paths = s.discogs_paths();
    return std::count(paths.begin(), paths.end(), path);
  };
  {
    SCOPED_TRACE("503 through every attempt of one request, then answered");
    // One request makes six attempts, and all of them get a 503. After the pause of 5000 ms the
    // candidate is asked for again, and the seventh attempt is answered.
    discogs.set_control({{{"path", "/releases/2"}, {"status", 503}, {"times", 6}, {"id", "busy"}}});
    std::string id = s.run(s.start_args(wide_filters()));
    auto ev = s.events(id);
    EXPECT_EQ(ev.back(), done(3, 3, "remote_hybrid_complete"));
    EXPECT_EQ(asked("/releases/2"), 7);
    EXPECT_TRUE(has_pause_run(s.clock.taken_pauses(), {5000}));
    bool told = false;
    for (const auto& e : ev) {
      // This wording is for a definite refusal after which the walk moves on; an outage must be
      // told in other words and leave the candidate pending.
      EXPECT_EQ(e.find("Discogs no devolvio 2"), std::string::npos) << e;
      told = told || e.find("Discogs no respondio por el disco 2") != std::string::npos;
    }
    EXPECT_TRUE(told);
  }
  {
    SCOPED_TRACE("down for good, then resumed once it is back");
    discogs.set_control({{{"prefix", "/releases/"}, {"close", true}, {"id", "down"}}});
    s.clock.wall += 1000;
    std::string id = s.run(s.start_args(wide_filters()));
    json end = json::parse(s.events(id).back().substr(5));
    EXPECT_EQ(end["reason"], "error");
    const std::string message = end["message"];
    EXPECT_EQ(message.rfind("Discogs no respondio por el disco 1 tras 4 intentos", 0), 0u) << end;
    EXPECT_TRUE(message.ends_with(" La busqueda se detiene aqui. Al reanudar la busqueda se vuelve a pedir este disco."))
        << end;
    // No release was answered, so the position is still the one written at the start and a resume
    // begins with release 1.
    EXPECT_EQ(positions(s.checkpoints()).back(), at("running", 0, 0, 0, 0));
    // Four tries for the same release have three pauses between them, each three times as long as
    // the one before.
    EXPECT_TRUE(has_pause_run(s.clock.taken_pauses(), {5000, 15000, 45000}));
    discogs.set_control(json::array());
    // Taken after the outage, so that the resumed run has to add exactly one request for release
    // 1.
    const auto before = asked("/releases/1");
    s.clock.wall += 1000;
    std::string resumed = s.run(s.start_args(wide_filters(), s.saved_id()));
    EXPECT_EQ(s.events(resumed).back(), done(3, 3, "remote_hybrid_complete"));
    EXPECT_EQ(asked("/releases/1"), before + 1);
  }
}

// The saved search is given back before the last event, so the interface may resume it at once;
// a start that fails once the saved search exists leaves it failed, not running without a job.
TEST(RemoteHybridSearch, TheSavedSearchIsFreeAtTheLastEvent) {
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "error end" : "completed");
    json scenario = {{"candidates", {1}}};
    // Only the first page request fails, so the resumed run gets its page.
    if (failing) scenario["rules"] = {{{"path", "/catalog/candidates"}, {"status", 500}, {"times", 1}}};
    FakeCatalogService catalog(scenario);
    FakeDiscogs discogs(json::object());
    RemoteScope s(discogs, catalog);
    std::optional<bool> resumed;
    s.on_event = [&](const json& e) {
      if (e["event"] != "done" || resumed) return;
      s.clock.wall += 1000;
      // Started from inside the "done" emit, the earliest moment an interface could react. If the
      // first job still held the saved search here, the start would be refused as already running.
      auto a = s.t.call("start_remote_hybrid_search", s.start_args(wide_filters(), s.saved_id()));
      resumed = a.ok;
      EXPECT_TRUE(a.ok) << a.text;
    };
    s.run(s.start_args(wide_filters()));
    // An unset value would differ from true as well, so this also shows that a "done" event
    // arrived.
    EXPECT_EQ(resumed, std::optional<bool>(true));
  }
  FakeCatalogService catalog(json{{"candidates", {1}}});
  FakeDiscogs discogs(json::object());
  {
    RemoteScope s(discogs, catalog);
    // A resume needs only the resume state: an unreadable stored item does not stop it.
    auto created = sc::create_saved_search(*s.cache, kUser, "discogs", "x");
    ASSERT_TRUE(created);
    // Puts a stored item in place whose payload is not JSON.
    s.sql("INSERT INTO saved_search_items (search_id, item_key, position, detail_fetched, payload) VALUES ('" +
          *created + "', 'x', 0, 1, 'not json')");
    std::string id = s.run(s.start_args(wide_filters(), *created));
    EXPECT_EQ(s.events(id).back(), done(1, 1, "remote_hybrid_complete"));
  }
  RemoteScope s(discogs, catalog);
  // Only the token lock is broken, so the start gets as far as creating the saved search and fails
  // when it sets up the token cell.
  s.t.registry->tokens_mutex.mark_broken();
  auto a = s.t.call("start_remote_hybrid_search", s.start_args(wide_filters()));
  EXPECT_EQ(a.text, "No se pudo preparar la sesion de la busqueda hibrida remota");
  EXPECT_EQ(s.detail().status, "failed");
}

// A service that keeps saying "has_more" is not paged for ever: the walk ends as finished once
// the offset reaches the reply's total, or after pages that bring no candidate new to the run.
TEST(RemoteHybridSearch, PagingEndsWhenItStopsMakingProgress) {
  // A canned body goes out as it stands, so each item needs the full set of fields a service reply
  // carries.
  auto candidate = [](int id) {
    return json{{"release_id", id}, {"master_id", nullptr}, {"title", "Release " + std::to_string(id)},
                {"artist", "A"}, {"year", 1990}, {"country", "UK"}, {"uri", ""}, {"thumb", ""}};
  };
  // The total is far beyond what the test can reach, so only the rule about pages without new
  // candidates can end this walk.
  const json same_page = {{"items", {candidate(1), candidate(2)}},
                          {"has_more", true},
                          {"total", 1000000}};
  struct Case {
    std::string name;
    json scenario;
    size_t pages_asked;
    std::string end;
  };
  // In the first case one page brings two new candidates, and then kStalledCandidatePages further
  // pages bring none. In the second, two pages of two bring the offset to the announced total of
  // 4, so candidates 5 and 6 are not fetched although they exist.
  const std::vector<Case> cases = {
      {"the same page again and again",
       {{"rules", {{{"path", "/catalog/candidates"}, {"status", 200}, {"body", same_page}}}}},
       1 + searches::kStalledCandidatePages,
       done(2, 2, "remote_hybrid_complete")},
      {"more announced past the total",
       {{"candidates", {1, 2, 3, 4, 5, 6}}, {"page_size", 2}, {"total", 4}},
       2,
       done(4, 4, "remote_hybrid_complete")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCatalogService catalog(c.scenario);
    FakeDiscogs discogs(json::object());
    RemoteScope s(discogs, catalog);
    std::string id = s.run(s.start_args(wide_filters()));
    EXPECT_EQ(s.events(id).back(), c.end);
    EXPECT_EQ(catalog.requests().size(), c.pages_asked);
    EXPECT_EQ(s.detail().status, "completed");
  }
}

TEST(RemoteHybridSearch, TheSessionIsRenewedThroughTheRegistry) {
  // The service accepts only "renewed", so the session given at the start is turned down on the
  // first page request.
  FakeCatalogService catalog(json{{"candidates", {1}}, {"valid_tokens", {"renewed"}}});
  FakeDiscogs discogs(json::object());
  RemoteScope s(discogs, catalog);
  const std::string renewal = "Renovando la sesion sin detener la busqueda...";
  s.on_event = [&](const json& e) {
    // What the interface does when it sees the renewal status.
    if (e["event"] == "status" && e["payload"].value("message", "") == renewal) {
      // The id is taken from the event because run() returns it only after the job has ended. The
      // new token is in the cell before the emit returns, and so before the job asks again.
      EXPECT_TRUE(s.t.call("update_discogs_search_auth_token", {{"searchId", e["search_id"]}, {"authToken", "renewed"}}).ok);
    }
  };
  std::string id = s.run(s.start_args(wide_filters(), nullptr, "expired"));
  auto ev = s.events(id);
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[1], status(0, 1, 0, 0, renewal));
  EXPECT_EQ(ev.back(), done(1, 1, "remote_hybrid_complete"));
  auto sent = catalog.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["headers"]["authorization"], "Bearer expired");
  EXPECT_EQ(sent[1]["headers"]["authorization"], "Bearer renewed");
  // The job waits two seconds after telling the interface, then reads the cell for the renewed
  // session.
  EXPECT_EQ(s.clock.taken_pauses().front(), platform::Millis(2000));
}

TEST(RemoteHybridSearch, UnsafeSessionsAndAddressesAreRefusedBeforeSending) {
  FakeCatalogService catalog(json{{"candidates", {1}}});
  FakeDiscogs discogs(json::object());
  RemoteScope s(discogs, catalog);
  // A line break in the token would end the Authorization header and begin another one. The start
  // itself is accepted; the refusal comes as the search's error end.
  std::string id = s.run(s.start_args(wide_filters(), nullptr, "tok\r\nX-Injected: 1"));
  EXPECT_EQ(s.events(id).back(), error_end(searches::kMessageBadSessionToken));

  json args = s.start_args(wide_filters());
  args["catalogApiUrl"] = "http://catalog.example";
  s.clock.wall += 1000;
  id = s.run(args);
  EXPECT_EQ(s.events(id).back(), error_end(sources::kMessageInsecureCatalogAddress));
  // Holds for both runs: neither the bad token nor the bad address led to a request.
  EXPECT_TRUE(catalog.requests().empty());
}

// ---- the start command's own rules

TEST(StartRemoteHybridSearch, Labels) {
  FakeCatalogService catalog(json::object());
  FakeDiscogs discogs(json::object());
  RemoteScope s(discogs, catalog);
  struct Case {
    std::vector<std::string> genres, styles;
    bool sin_anyo;
    int64_t from, to;
    std::string label;
  };
  // Missing genres or styles get a fixed text, several are joined with a comma, and sin_anyo
  // replaces the range whatever the years hold. Years are printed as given, so -5 to 2000 reads
  // "-5-2000".
  for (const auto& c : std::vector<Case>{{{}, {}, true, 0, 0, "Sin genero / Sin estilo / Sin ano"},
                                         {{"Rock", "Pop"}, {}, false, 1990, 1999, "Rock, Pop / Sin estilo / 1990-1999"},
                                         {{}, {"Dub"}, false, -5, 2000, "Sin genero / Dub / -5-2000"}}) {
    SearchFilters f;
    f.genres = c.genres;
    f.styles = c.styles;
    f.sin_anyo = c.sin_anyo;
    f.year_start = c.from;
    f.year_end = c.to;
    s.clock.wall += 1000;
    s.run(s.start_args(f));
    EXPECT_EQ(s.detail().label, c.label);
  }
}

TEST(StartRemoteHybridSearch, StoredCountersAndFilters) {
  FakeCatalogService catalog(json::object());  // no candidates: each run ends at once
  FakeDiscogs discogs(json::object());
  RemoteScope s(discogs, catalog);
  SearchFilters stored = wide_filters();
  // The genre sets the stored filters apart from the command's, so the tests below can tell which
  // of the two was used.
  stored.genres = {"Jazz"};
  const json good_filters = records::search_filters_to_value(stored);
  struct Case {
    std::string name;
    json state;
    json expected;  // the resume state the command writes
  };
  // A stored counter is kept only if it is a non-negative integer within range; anything else
  // starts at 0. So the text "500", 2.5, -4 and the largest unsigned 64-bit number all become 0,
  // and so does 1e2, because JSON holds it as a floating-point number. A missing counter is 0 too.
  const std::vector<Case> cases = {
      {"counters of every kind",
       {{"offset", "500"}, {"in_page", 2.5}, {"found", -4}, {"processed", 7}},
       position(0, 0, 0, 7)},
      {"too large and fractional",
       {{"offset", 18446744073709551615ull}, {"in_page", 1e2}, {"found", 3}},
       position(0, 0, 3, 0)},
      {"not an object", json::array({1, 2}), position(0, 0, 0, 0)},
  };
  const json command_filters = records::search_filters_to_value(wide_filters());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto created = sc::create_saved_search(*s.cache, kUser, "discogs", "x");
    ASSERT_TRUE(created);
    ASSERT_TRUE(sc::save_resume_state(*s.cache, *created, c.state, sc::SavedStatus::Completed));
    s.clock.wall += 1000;
    // Saving the state above was itself logged by the trigger. Emptying the table makes the first
    // row the one the start command writes.
    s.sql("DELETE FROM checkpoints");
    s.run(s.start_args(wide_filters(), *created));
    auto cps = s.checkpoints();
    ASSERT_FALSE(cps.empty());
    json written = cps.front().state;
    EXPECT_EQ(cps.front().status, "running");
    EXPECT_EQ(written["filters"], command_filters);
    written.erase("filters");
    EXPECT_EQ(written, c.expected);
  }
  {
    SCOPED_TRACE("stored filters win and are the ones written");
    auto created = sc::create_saved_search(*s.cache, kUser, "discogs", "x");
    ASSERT_TRUE(
        sc::save_resume_state(*s.cache, *created, json{{"filters", good_filters}}, sc::SavedStatus::Completed));
    s.clock.wall += 1000;
    s.sql("DELETE FROM checkpoints");
    s.run(s.start_args(wide_filters(), *created));
    for (const auto& cp : s.checkpoints()) EXPECT_EQ(cp.state["filters"], good_filters);
    // The request body shows that the stored filters are also the ones searched with, not just the
    // ones written back.
    EXPECT_EQ(s.catalog.requests().back()["body"], records::write_search_filters_json(stored));
  }
  {
    SCOPED_TRACE("unreadable stored filters give way to the command's");
    auto created = sc::create_saved_search(*s.cache, kUser, "discogs", "x");
    // A text in place of a year makes the stored filters unreadable as a whole.
    ASSERT_TRUE(sc::save_resume_state(*s.cache, *created, json{{"filters", {{"year_start", "x"}}}},
                                      sc::SavedStatus::Failed));
    s.clock.wall += 1000;
    s.sql("DELETE FROM checkpoints");
    s.run(s.start_args(wide_filters(), *created));
    EXPECT_EQ(s.checkpoints().front().state["filters"], command_filters);
  }
}

TEST(StartRemoteHybridSearch, RefusedResumes) {
  std::string hold = test_support::make_temp_dir("tovenal-hold") + "/go";
  // Holding the first page keeps a job running for as long as the test needs it; later page
  // requests are not held.
  FakeCatalogService catalog(json{{"candidates", {1}}, {"rules", {{{"path", "/catalog/candidates"},
                                                                  {"hold_file", hold}, {"times", 1}}}}});
  FakeDiscogs discogs(json::object());
  RemoteScope s(discogs, catalog);
  auto before = [&] { return sc::query_row_string(s.cache->conn, "SELECT group_concat(id || status || resume_state || updated_at) FROM saved_searches", {}); };

  auto foreign = sc::create_saved_search(*s.cache, "someone-else", "discogs", "x");
  auto bandcamp = sc::create_saved_search(*s.cache, kUser, "bandcamp", "x");
  auto snapshot = before();
  auto a = s.t.call("start_remote_hybrid_search", s.start_args(wide_filters(), *foreign));
  // Another user's search gets the same answer as one that does not exist.
  EXPECT_EQ(a.text, "Busqueda guardada no encontrada: Query returned no rows");
  // This one belongs to the right user but to another source, so it gets a text of its own.
  a = s.t.call("start_remote_hybrid_search", s.start_args(wide_filters(), *bandcamp));
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.text.find("no es una busqueda hibrida remota"), std::string::npos) << a.text;
  EXPECT_EQ(*before(), *snapshot);

  // A second start on a saved search whose job still runs does not start another job.
  a = s.t.call("start_remote_hybrid_search", s.start_args(wide_filters()));
  ASSERT_TRUE(a.ok) << a.text;
  std::string running = s.saved_id();
  s.clock.wall += 1000;
  auto second = s.t.call("start_remote_hybrid_search", s.start_args(wide_filters(), running));
  EXPECT_FALSE(second.ok);
  EXPECT_NE(second.text.find("ya se esta ejecutando"), std::string::npos) << second.text;
  // The refused start left no flag of its own behind; the one entry is the running job's.
  EXPECT_EQ(s.t.registry->cancel_flags.size(), 1u);
  std::ofstream(hold) << "go";
  shell::wait_for_tasks(*s.t.state);
  s.clock.wall += 1000;
  // The refusal lasted only as long as the job: once it has ended, the same saved search can be
  // started again.
  EXPECT_TRUE(s.t.call("start_remote_hybrid_search", s.start_args(wide_filters(), running)).ok);
  shell::wait_for_tasks(*s.t.state);
  std::filesystem::remove_all(std::filesystem::path(hold).parent_path());
}

TEST(StartRemoteHybridSearch, NoTokenWritesNothing) {
  FakeCatalogService catalog(json::object());
  FakeDiscogs discogs(json::object());
  RemoteScope s(discogs, catalog);
  json args = s.start_args(wide_filters());
  args["userId"] = "nobody";
  auto a = s.t.call("start_remote_hybrid_search", args);
  EXPECT_EQ(a.text, "No hay token local de Discogs. Ve a Settings y guarda un personal access token.");
  // The token is looked up before the saved search is created, so a refused start leaves no row
  // behind.
  EXPECT_EQ(*sc::query_row_i64(s.cache->conn, "SELECT COUNT(*) FROM saved_searches", {}), 0);
  args = s.start_args(wide_filters());
  args["resumeSearchId"] = nullptr;  // null is no resume
  s.run(args);
  EXPECT_EQ(*sc::query_row_i64(s.cache->conn, "SELECT COUNT(*) FROM saved_searches", {}), 1);
}

}  // namespace
