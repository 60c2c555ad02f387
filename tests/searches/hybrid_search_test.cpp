// The hybrid search against the test PostgreSQL and the loopback Discogs fake: candidates in the
// statement's order completed live, failures of single releases and of the whole search, the
// batch edges, the cap and cancelling.
#include "searches/hybrid_search.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/clock.hpp"
#include "support/catalog_db.hpp"
#include "support/filters.hpp"
#include "support/discogs_fake.hpp"
#include "support/events.hpp"
#include "support/search_job.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::searches;
using platform::Millis;
using records::SearchFilters;
using test_support::years;
using test_support::done;
using test_support::error_end;
using test_support::FakeDiscogs;
using test_support::status;
using test_support::summary;
using test_support::test_dsn;

namespace {

const std::string kDot = "\xC2\xB7";

struct HybridRun {
  std::vector<std::string> events;  // "item <idx> <title>", else the kind and the payload text
  std::vector<json> payloads;
  std::vector<std::string> paths;
  std::vector<Millis> pauses;
  std::vector<json> totals;  // "total_items" of each status, left out of `events`
  bool entry_left = true;

  const json& done() const { return payloads.back(); }
};


// Runs the whole job against `base` on a thread of its own; `on_event` runs on the job's thread
// with the cancel flag, `during` on the test's thread while the job runs.
HybridRun run_hybrid(const std::string& base, const SearchFilters& f, const std::string& dsn = test_dsn(),
                     std::function<void(const json&, std::atomic<bool>&)> on_event = {},
                     std::function<void(const CancelFlag&)> during = {}) {
  auto job = test_support::run_job_collecting_events(
      {.discogs_base = base,
       .id_prefix = "hybrid-search-",
       .run = [&](const shell::AppHandle& app, const config::OutsideSettings& outside, const std::string& id,
                  const CancelFlag& flag) {
         hybrid_search_job(app, outside, id, platform::Secret(dsn), platform::Secret("tok"), f, flag);
       },
       .during = std::move(during),
       .on_event = std::move(on_event)});
  HybridRun run;
  for (json& e : job.events) {
    if (e["event"] == "status") run.totals.push_back(e["payload"].value("total_items", json()));
    e["payload"].erase("total_items");
    run.events.push_back(summary(e));
    run.payloads.push_back(e["payload"]);
  }
  run.pauses = job.pauses;
  run.entry_left = job.still_registered;
  // One "done", and it is the last event.
  size_t dones = 0;
  for (const auto& e : run.events) dones += e.rfind("done ", 0) == 0;
  EXPECT_EQ(dones, 1u);
  EXPECT_EQ(run.events.back().rfind("done ", 0), 0u);
  return run;
}

HybridRun run_hybrid(FakeDiscogs& fake, const SearchFilters& f, const std::string& dsn = test_dsn(),
                     std::function<void(const json&, std::atomic<bool>&)> on_event = {},
                     std::function<void(const CancelFlag&)> during = {}) {
  HybridRun run = run_hybrid(fake.base(), f, dsn, std::move(on_event), std::move(during));
  run.paths = fake.paths();
  for (const auto& r : fake.requests()) EXPECT_EQ(r["headers"]["authorization"], "Discogs token=tok");
  return run;
}

std::string progress(int64_t found, int64_t processed, int64_t page = 1) {
  return status(found, page, processed, 0,
                "Hibrido " + kDot + " procesados " + std::to_string(processed) + " " + kDot + " encontrados " +
                    std::to_string(found));
}
std::string batch(int64_t page, int64_t found = 0, int64_t processed = 0) {
  return status(found, page, processed, 0,
                "Catalogo local listo. Lote " + std::to_string(page) +
                    " recibido; ahora se refrescan detalles live.");
}
std::string skipped(int64_t found, int64_t processed, int64_t id, const std::string& failure) {
  return status(found, 1, processed, 0,
                "Hibrido " + kDot + " Discogs no devolvio " + std::to_string(id) + ": " + failure +
                    ". Se sigue con el resto.");
}
const std::string kConnecting = status(0, 0, 0, 1, "Conectando con discogs_catalog para prefiltrar...");

std::string not_found(FakeDiscogs& fake, int id) {
  return "Discogs devolvio un error inesperado: HTTP status client error (404 Not Found) for url (" + fake.base() +
         "/releases/" + std::to_string(id) + ")";
}

std::vector<std::string> release_paths(std::initializer_list<int> ids) {
  std::vector<std::string> out;
  for (int id : ids) out.push_back("/releases/" + std::to_string(id));
  return out;
}

// The fewest tables the statement reads, whose releases table lets a release id be null, and
// `rows` put into it.
std::vector<std::string> bare_catalogue(const std::string& rows) {
  return {"CREATE SCHEMA catalog",
          "CREATE TABLE catalog.releases (release_id bigint, master_id integer, title text, artists_sort text, "
          "year integer, released text, country text, thumb text, uri text, images_json jsonb, have integer, "
          "want integer, num_for_sale integer, lowest_price numeric)",
          "CREATE TABLE catalog.masters (master_id bigint, main_release_id bigint)",
          "CREATE TABLE catalog.master_version_counts (master_id bigint, version_count bigint)",
          "CREATE TABLE catalog.release_videos (release_id bigint)",
          rows};
}

// The years 1990..1999 of the fixture give the candidates 6, 7, 8, 9, 2 and 18, in this order.
TEST(HybridSearch, CompletesTheCandidatesLiveInTheStatementsOrder) {
  TOVENAL_NEED_PG();
  json six = {{"title", "Live Six"},
              {"artists_sort", "Live Artist"},
              {"year", 1990},
              {"community", {{"have", 7}, {"want", 3}, {"rating", {{"average", 4.5}}}}},
              {"genres", {"Electronic"}},
              {"styles", {"House"}},
              {"formats", {{{"name", "CD"}}}},
              {"country", "Austria"},
              {"uri", "https://www.discogs.test/release/6"},
              {"images", {{{"uri150", "https://img.discogs.test/6-150.jpg"}}}},
              {"num_for_sale", 2},
              {"lowest_price", 4.0},
              {"videos", {json::object()}}};
  FakeDiscogs fake(json{
      {"releases",
       {{"6", six},
        {"7", {{"title", "Too New"}, {"year", 2005}}},
        {"9", {{"year", 1996}}},
        {"18", {{"title", "Slashes Live"}, {"year", 1999}, {"thumb", "https://img.discogs.test/spacer.gif"}}}}},
      {"rules", {{{"path", "/releases/8"}, {"status", 404}}}}});
  HybridRun run = run_hybrid(fake, years(1990, 1999));
  EXPECT_EQ(run.events, (std::vector<std::string>{kConnecting, batch(1), "item 1 Live Six", progress(1, 1),
                                                  progress(1, 2), skipped(1, 3, 8, not_found(fake, 8)),
                                                  "item 2 Promo Two", progress(2, 4), "item 3 Release 2",
                                                  progress(3, 5), "item 4 Slashes Live", progress(4, 6),
                                                  done(4, 6, "hybrid_complete")}));
  EXPECT_EQ(run.paths, release_paths({6, 7, 8, 9, 2, 18}));
  // Every status after the first knows how many candidates there are in all.
  ASSERT_FALSE(run.totals.empty());
  EXPECT_TRUE(run.totals.front().is_null());
  for (size_t i = 1; i < run.totals.size(); ++i) EXPECT_EQ(run.totals[i], 6);
  // Each success is paced; the failed request is not.
  EXPECT_EQ(run.pauses, std::vector<Millis>(5, Millis(1050)));
  EXPECT_FALSE(run.entry_left);

  // The live release fills the card; the catalogue row only fills what the release lacks.
  EXPECT_EQ(records::serialize_json(run.payloads[2]),
            R"({"card":{"artist":"Live Artist","condition":null,"country":"Austria","formats":["cd"],)"
            R"("genres":["Electronic"],"has_youtube":true,"have":7,"listing_id":null,"lowest_price":4.0,)"
            R"("num_for_sale":2,"rating":4.5,"release_id":null,"styles":["House"],)"
            R"("thumb":"https://img.discogs.test/6-150.jpg","title":"Live Six","unchanged":false,)"
            R"("uri":"https://www.discogs.test/release/6","version_count":null,"want":3,"year":1990},"idx":1})");
  const json& promo = run.payloads[6]["card"];
  EXPECT_EQ(promo["artist"], "Unknown Artist");
  EXPECT_EQ(promo["uri"], "https://catalog.example/release/9");
  EXPECT_EQ(promo["thumb"], "https://i.example/9.jpg");
  EXPECT_EQ(promo["country"], "");
  // A live cover that is a placeholder gives way to the catalogue's usable one.
  EXPECT_EQ(run.payloads[10]["card"]["thumb"], "https://i.example/18.jpg");
}

TEST(HybridSearch, AnEmptyPrefilterAsksDiscogsNothing) {
  TOVENAL_NEED_PG();
  FakeDiscogs fake(json::object());
  HybridRun run = run_hybrid(fake, years(2000, 1990));
  EXPECT_EQ(run.events, (std::vector<std::string>{kConnecting, done(0, 0, "hybrid_complete")}));
  EXPECT_TRUE(run.paths.empty());
  EXPECT_FALSE(run.entry_left);
}

// 250 candidates fill one batch and the statement then ends; 251 put the last one in batch 2.
TEST(HybridSearch, BatchEdges) {
  TOVENAL_NEED_PG();
  json releases = json::object();
  for (int id = 1001; id <= 1251; ++id)
    releases[std::to_string(id)] = {{"title", "Live " + std::to_string(id)}, {"year", 1800}};
  FakeDiscogs fake(json{{"releases", releases}});
  for (bool extra : {false, true}) {
    SCOPED_TRACE(extra ? "251" : "250");
    SearchFilters f = years(1800, 1800);
    if (!extra) f.exclude_styles = {"extra"};
    HybridRun run = run_hybrid(fake, f);
    const int64_t n = extra ? 251 : 250;
    std::vector<std::string> expected = {kConnecting, batch(1)};
    for (int64_t i = 1; i <= n; ++i) {
      if (i == 251) expected.push_back(batch(2, 250, 250));
      expected.push_back("item " + std::to_string(i) + " Live " + std::to_string(1000 + i));
      expected.push_back(progress(i, i, i <= 250 ? 1 : 2));
    }
    expected.push_back(done(n, n, "hybrid_complete"));
    EXPECT_EQ(run.events, expected);
    EXPECT_FALSE(run.entry_left);
  }
  EXPECT_EQ(fake.paths().size(), 501u);
}

TEST(HybridSearch, StopsAtTheResultCap) {
  TOVENAL_NEED_PG();
  FakeDiscogs fake(json{{"releases", {{"6", {{"title", "Too New"}, {"year", 2005}}}}}});
  SearchFilters f = years(1990, 1999);
  f.tope_resultados = 1;
  HybridRun run = run_hybrid(fake, f);
  EXPECT_EQ(run.events, (std::vector<std::string>{kConnecting, batch(1), progress(0, 1), "item 1 Release 7",
                                                  progress(1, 2), done(1, 2, "tope_resultados")}));
  EXPECT_EQ(run.paths, release_paths({6, 7}));
}

TEST(HybridSearch, CancelStopsBeforeTheNextCandidate) {
  TOVENAL_NEED_PG();
  {
    SCOPED_TRACE("between candidates");
    FakeDiscogs fake(json::object());
    HybridRun run = run_hybrid(fake, years(1990, 1999), test_dsn(), [](const json& e, std::atomic<bool>& cancel) {
      if (e["event"] == "item" && e["payload"]["idx"] == 2) cancel = true;
    });
    EXPECT_EQ(run.events, (std::vector<std::string>{kConnecting, batch(1), "item 1 Release 6", progress(1, 1),
                                                    "item 2 Release 7", progress(2, 2),
                                                    done(2, 2, "cancelled")}));
    EXPECT_EQ(run.paths, release_paths({6, 7}));
    EXPECT_FALSE(run.entry_left);
  }
  {
    SCOPED_TRACE("during a request that would be retried");
    std::string hold = test_support::make_temp_dir("tovenal-hold") + "/go";
    FakeDiscogs fake(json{{"rules", {{{"path", "/releases/7"}, {"status", 503}, {"hold_file", hold}}}}});
    HybridRun run = run_hybrid(fake, years(1990, 1999), test_dsn(), {}, [&](const CancelFlag& flag) {
      fake.wait_for_last_path("/releases/7");
      flag->store(true);
      std::ofstream(hold) << "go";
    });
    // The retry's pause ends on the cancel; the release is not asked for again.
    EXPECT_EQ(run.events, (std::vector<std::string>{kConnecting, batch(1), "item 1 Release 6", progress(1, 1),
                                                    done(1, 2, "cancelled")}));
    EXPECT_EQ(run.paths, release_paths({6, 7}));
    EXPECT_FALSE(run.entry_left);
    std::filesystem::remove_all(std::filesystem::path(hold).parent_path());
  }
}

// A refused token ends the search. A candidate that gets no answer is asked for again after
// growing pauses, never passed over; when Discogs stays away the search ends there.
TEST(HybridSearch, DiscogsFailuresThatEndTheSearch) {
  TOVENAL_NEED_PG();
  struct Case {
    std::string name;
    json rules;
    std::vector<std::string> events;  // "retry" stands for a status that the candidate is asked again
    std::vector<int> paths;
  };
  const std::string kRefused = "No se pudo conectar con Discogs: ";
  const std::vector<Case> cases = {
      {"401",
       {{{"path", "/releases/7"}, {"status", 401}}},
       {kConnecting, batch(1), "item 1 Release 6", progress(1, 1),
        error_end("Token de Discogs invalido o no autorizado (401).")},
       {6, 7}},
      {"403",
       {{{"path", "/releases/6"}, {"status", 403}}},
       {kConnecting, batch(1),
        error_end("Discogs rechazo el token o la peticion (403). Revisa permisos y estado de la cuenta.")},
       {6}},
      {"connections dropped for good",
       {{{"prefix", "/releases/"}, {"close", true}}},
       {kConnecting, batch(1), "retry", "retry", "retry", "error"},
       {6}},
      {"503 through every attempt, then answered",
       {{{"path", "/releases/7"}, {"status", 503}, {"times", 6}}},
       {kConnecting, batch(1), "item 1 Release 6", progress(1, 1), "retry", "item 2 Release 7", progress(2, 2),
        "item 3 Release 8", progress(3, 3), "item 4 Release 9", progress(4, 4), "item 5 Release 2", progress(5, 5),
        "item 6 Release 18", progress(6, 6), done(6, 6, "hybrid_complete")},
       {6, 7, 8, 9, 2, 18}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDiscogs fake(json{{"rules", c.rules}});
    HybridRun run = run_hybrid(fake, years(1990, 1999));
    ASSERT_EQ(run.events.size(), c.events.size());
    for (size_t i = 0; i < c.events.size(); ++i) {
      if (c.events[i] == "retry") {
        const std::string message = run.payloads[i]["message"];
        EXPECT_EQ(message.rfind("Hibrido " + kDot + " Discogs no respondio por el disco ", 0), 0u) << message;
        EXPECT_NE(message.find(" Se vuelve a pedir en "), std::string::npos) << message;
      } else if (c.events[i] == "error") {
        EXPECT_EQ(run.payloads[i]["reason"], "error");
        const std::string message = run.payloads[i]["message"];
        EXPECT_EQ(message.rfind("Discogs no respondio por el disco 6 tras 4 intentos: " + kRefused, 0), 0u)
            << message;
      } else {
        EXPECT_EQ(run.events[i], c.events[i]);
      }
    }
    std::vector<std::string> paths;
    for (int id : c.paths) paths.push_back("/releases/" + std::to_string(id));
    // libcurl sends a request again by itself when a kept-alive connection drops unanswered.
    run.paths.erase(std::unique(run.paths.begin(), run.paths.end()), run.paths.end());
    EXPECT_EQ(run.paths, paths);
    EXPECT_FALSE(run.entry_left);
  }
}

TEST(HybridSearch, AnUnreachableDiscogsEndsAtTheFirstCandidate) {
  TOVENAL_NEED_PG();
  HybridRun run = run_hybrid("http://127.0.0.1:" + std::to_string(test_support::closed_port()), years(1990, 1999));
  ASSERT_EQ(run.events.size(), 6u);
  EXPECT_EQ(run.payloads[2]["processed"], 1);
  const std::string message = run.done()["message"];
  EXPECT_EQ(message.rfind("Discogs no respondio por el disco 6 tras 4 intentos: No se pudo conectar con Discogs: ", 0),
            0u)
      << message;
  // The local hybrid search keeps no saved search: nothing of it can be resumed.
  EXPECT_TRUE(message.ends_with(" La busqueda se detiene aqui; puedes lanzarla de nuevo cuando Discogs responda."))
      << message;
  // The client's own back-off, then the growing pauses before the same candidate is asked again.
  EXPECT_EQ(run.pauses, (std::vector<Millis>{Millis(1000), Millis(5000), Millis(1000), Millis(15000), Millis(1000),
                                             Millis(45000), Millis(1000)}));
  EXPECT_FALSE(run.entry_left);
}

// A server that ends idle sessions and long transactions after a second, as managed ones do:
// the catalogue holds no transaction while Discogs is asked, and a connection the server closed
// between two batches is opened again.
TEST(HybridSearch, ServerTimeOutsBetweenBatchesDoNotEndTheSearch) {
  TOVENAL_NEED_PG();
  json releases = json::object();
  for (int id = 1001; id <= 1251; ++id)
    releases[std::to_string(id)] = {{"title", "Live " + std::to_string(id)}, {"year", 1800}};
  std::string hold = test_support::make_temp_dir("tovenal-hold") + "/go";
  FakeDiscogs fake(json{{"releases", releases}, {"rules", {{{"path", "/releases/1250"}, {"hold_file", hold}}}}});
  // A name of its own: other tests' searches share the server meanwhile.
  const std::string dsn = test_dsn() +
                          " application_name=tovenal_timeouts"
                          " options='-c idle_in_transaction_session_timeout=1000 -c statement_timeout=1000"
                          " -c idle_session_timeout=1000'";
  std::optional<int64_t> idle_in_transaction;
  HybridRun run = run_hybrid(fake, years(1800, 1800), dsn, {}, [&](const CancelFlag&) {
    fake.wait_for_last_path("/releases/1250", 6000);
    auto admin = test_support::connect_test_db();
    auto rows = test_support::query(admin.get(),
                                    "SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                                    "'tovenal_timeouts' AND state LIKE 'idle in transaction%'");
    if (!rows.empty()) idle_in_transaction = std::stoll(*rows[0][0]);
    // Long enough for the server to end the idle session before the next batch is asked for.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::ofstream(hold) << "go";
  });
  EXPECT_EQ(idle_in_transaction, std::optional<int64_t>(0));
  EXPECT_EQ(run.events.back(), done(251, 251, "hybrid_complete"));
  bool reconnected = false;
  for (const auto& p : run.payloads)
    reconnected = reconnected || p.value("message", "").rfind("Se perdio la conexion con discogs_catalog", 0) == 0;
  EXPECT_TRUE(reconnected);
  std::filesystem::remove_all(std::filesystem::path(hold).parent_path());
}

// The catalogue's own waits react to cancel: here the ids statement waits for a table that
// another session keeps locked.
TEST(HybridSearch, CancelReachesAWaitOnTheCatalogue) {
  TOVENAL_NEED_PG();
  test_support::ScratchDatabase db(
      "tovenal_hybrid_locked",
      bare_catalogue("INSERT INTO catalog.releases (release_id, title, year) VALUES (1, 'One', 1990)"));
  auto locker = sources::pg::connect(db.dsn());
  ASSERT_TRUE(locker) << locker.error();
  test_support::query(locker->get(), "BEGIN");
  test_support::query(locker->get(), "LOCK TABLE catalog.releases IN ACCESS EXCLUSIVE MODE");
  FakeDiscogs fake(json::object());
  HybridRun run = run_hybrid(fake, years(1990, 1999), db.dsn() + " application_name=tovenal_locked", {},
                             [&](const CancelFlag& flag) {
    auto admin = test_support::connect_test_db();
    for (int i = 0; i < 3000; ++i) {
      auto rows = test_support::query(admin.get(),
                                      "SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                                      "'tovenal_locked' AND wait_event_type = 'Lock'");
      if (!rows.empty() && *rows[0][0] != "0") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    flag->store(true);
  });
  test_support::query(locker->get(), "ROLLBACK");
  EXPECT_EQ(run.events, (std::vector<std::string>{kConnecting, done(0, 0, "cancelled")}));
  EXPECT_TRUE(run.paths.empty());
}

TEST(HybridSearch, CatalogueFailuresEndWithTheirTexts) {
  TOVENAL_NEED_PG();
  FakeDiscogs fake(json::object());
  const int closed = test_support::closed_port();
  HybridRun refused = run_hybrid(
      fake, years(1900, 2100), "host=127.0.0.1 port=" + std::to_string(closed) + " user=postgres dbname=x sslmode=disable");
  ASSERT_EQ(refused.events.size(), 2u);
  EXPECT_EQ(refused.events[0], kConnecting);
  EXPECT_EQ(refused.done()["message"].get<std::string>().rfind(
                "No se pudo conectar con discogs_catalog: connection to server at \"127.0.0.1\", port " +
                    std::to_string(closed) + " failed: Connection refused",
                0),
            0u);

  std::string dsn = test_dsn();
  dsn.replace(dsn.find("dbname=tovenal_test"), 19, "dbname=postgres");
  HybridRun missing = run_hybrid(fake, years(1900, 2100), dsn);
  EXPECT_EQ(missing.events,
            (std::vector<std::string>{
                kConnecting,
                error_end("La consulta estructural del catalogo fallo: relation \"catalog.releases\" does not exist | "
                          "filtros: year=1900..2100 sin_anyo=false type= countries=todos exclude_countries=ninguno "
                          "formats=todos genres=todos styles=todos exclude_styles=ninguno strict_genre=false "
                          "strict_style=false have=0..0 want=0..0 solo_en_venta=false solo_sold_out=false youtube= "
                          "not_on_label=false exclude_various=false exclude_white_label=false "
                          "exclude_no_photo=false")}));
  EXPECT_FALSE(missing.entry_left);
  EXPECT_TRUE(fake.paths().empty());
}

// A catalogue whose releases table lets a release id be null: the row is never asked for as
// some release, and the search ends with one "done".
TEST(HybridSearch, ACandidateWithoutAReleaseIdEndsTheSearch) {
  TOVENAL_NEED_PG();
  test_support::ScratchDatabase db(
      "tovenal_hybrid_null",
      bare_catalogue("INSERT INTO catalog.releases (release_id, title, year) VALUES (1, 'One', 1990), "
                     "(NULL, 'Nobody', 1991)"));
  FakeDiscogs fake(json::object());
  HybridRun run = run_hybrid(fake, years(1990, 1999), db.dsn());
  ASSERT_EQ(run.events.size(), 2u);
  EXPECT_EQ(run.done()["reason"], "error");
  EXPECT_EQ(run.done()["message"].get<std::string>().rfind(
                "La consulta estructural del catalogo fallo: error retrieving column release_id: unexpected null "
                "value | filtros: ",
                0),
            0u)
      << run.done();
  EXPECT_TRUE(run.paths.empty());
  EXPECT_FALSE(run.entry_left);
}

// The candidate's image from "images_json" stands in for a live release without a cover.
TEST(HybridSearch, TheCatalogueImageCountsForTheNoPhotoFilter) {
  TOVENAL_NEED_PG();
  FakeDiscogs fake(json{{"releases", {{"1", {{"title", "Bare 1"}, {"year", 1959}}}, {"2", {{"title", "Bare 2"}, {"year", 1997}}}}}});
  SearchFilters f = years(1959, 1959);
  f.exclude_no_photo = true;
  // Release 1 has an image list; release 2 only a thumb, which the filter test does not see.
  HybridRun with_images = run_hybrid(fake, f);
  EXPECT_EQ(with_images.events, (std::vector<std::string>{kConnecting, batch(1), "item 1 Bare 1", progress(1, 1),
                                                          done(1, 1, "hybrid_complete")}));
  EXPECT_EQ(with_images.payloads[2]["card"]["thumb"], "https://i.example/1.jpg");
  f = years(1997, 1997);
  f.exclude_no_photo = true;
  EXPECT_EQ(run_hybrid(fake, f).events,
            (std::vector<std::string>{kConnecting, batch(1), progress(0, 1), done(0, 1, "hybrid_complete")}));
}

TEST(CandidateImage, FirstUsableImageOfTheList) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {"[]", std::nullopt},
      {R"({"uri150":"https://i/1.jpg"})", std::nullopt},
      {"not json", std::nullopt},
      {R"([{"uri150":"https://i/1.jpg"}] x)", std::nullopt},
      {R"([{"uri150":"https://i/1.jpg"}]  )", "https://i/1.jpg"},
      {R"([{"uri150":"","uri":"https://i/1.jpg"}])", "https://i/1.jpg"},
      {R"([{"uri150":5,"uri":"https://i/2.jpg"}])", "https://i/2.jpg"},
      {R"([{"uri150":"https://s/spacer.gif","uri":" No-Image.png"},"x",{"uri":"https://i/3.jpg"}])",
       "https://i/3.jpg"},
  };
  for (const auto& [text, image] : cases) EXPECT_EQ(candidate_image(text), image) << text.value_or("(null)");
}

}  // namespace
