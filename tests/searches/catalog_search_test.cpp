// The catalogue search job against the test PostgreSQL: its events, batches, cap, cancelling,
// connection failures, and the mapping of catalogue rows to result rows.
#include "searches/catalog_search.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "sources/catalog_rows.hpp"
#include "support/catalog_db.hpp"
#include "support/filters.hpp"
#include "sources/catalog_query.hpp"
#include "support/process.hpp"
#include "support/test_app.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::sources;
using namespace tovenal_desktop_lib::searches;
using records::SearchFilters;
using test_support::years;
using test_support::test_dsn;

namespace {

// What one run of the job left behind. `entry_left` starts as true, so a run that never reached
// the registry check would count as a failure to clean up.
struct JobRun {
  std::string id;
  std::vector<json> events;  // the SearchEvent objects, in order
  bool entry_left = true;

  // Returns copies of the payloads, in the order sent, so the result outlives the JobRun it came
  // from.
  std::vector<json> of_kind(const std::string& kind) const {
    std::vector<json> out;
    for (const auto& e : events)
      if (e["event"] == kind) out.push_back(e["payload"]);
    return out;
  }
  // The last event's payload; run_job has checked that this event is the "done" one. Needs at
  // least one event.
  const json& done() const { return events.back()["payload"]; }
  std::string payload_text(size_t i) const { return records::serialize_json(events.at(i)["payload"]); }
};

// Runs the job on this thread; `on_event` may set the cancel flag as events arrive.
JobRun run_job(const SearchFilters& f, const std::string& dsn,
               std::function<void(const json& event, std::atomic<bool>& cancel)> on_event = {}) {
  test_support::TestApp t;
  // Gives the job a real id and cancel flag, and puts an entry in the registry that the job is
  // expected to take out again.
  auto reg = register_search(*t.registry, "catalog-search-", "broken");
  EXPECT_TRUE(reg);
  JobRun run;
  run.id = reg->id;
  // Set after the registration, because each event is checked against the run's id, and before the
  // job starts, so that no event is missed. Capturing locals by reference works because the job
  // has finished before this function returns.
  t.state->ops.emit = [&](std::string_view name, const std::string& text) {
    EXPECT_EQ(name, "discogs-search");
    auto e = records::parse_json(text);
    EXPECT_TRUE(e) << text;
    EXPECT_EQ((*e)["search_id"], run.id);
    // Recorded before the callback runs, so the event that triggers a cancel is itself part of the
    // run.
    run.events.push_back(*e);
    if (on_event) on_event(*e, *reg->flag);
    return true;
  };
  catalog_search_job(t.app, reg->id, f, platform::Secret(dsn), reg->flag);
  // Read once the job has returned and while the TestApp still exists, as the registry belongs to
  // it.
  run.entry_left = t.registry->cancel_flags.count(run.id) > 0;
  // Exactly one "done", and it is the last event.
  EXPECT_EQ(run.of_kind("done").size(), 1u);
  EXPECT_EQ(run.events.back()["event"], "done");
  return run;
}

// The two opening statuses carry page 0 of 1. The statuses sent with rows carry the batch number
// as page and 0 as total_pages. Keys are in alphabetical order, as in the other expected texts.
const char* kConnecting = R"({"found":0,"message":"Conectando con discogs_catalog...","page":0,"processed":0,"total_pages":1})";
const char* kRunning =
    R"({"found":0,"message":"Ejecutando filtros estructurales sobre discogs_catalog...","page":0,"processed":0,"total_pages":1})";

TEST(CatalogSearchJob, NoMatchGivesTheOpeningStatusesAndCompletes) {
  TOVENAL_NEED_PG();
  // The range is reversed, so no year can match: the statement runs and returns no rows.
  auto run = run_job(years(2000, 1990), test_dsn());
  ASSERT_EQ(run.events.size(), 3u);
  EXPECT_EQ(run.payload_text(0), kConnecting);
  EXPECT_EQ(run.payload_text(1), kRunning);
  EXPECT_EQ(run.payload_text(2), R"({"found":0,"processed":0,"reason":"catalog_complete"})");
  EXPECT_FALSE(run.entry_left);
}

TEST(CatalogSearchJob, SendsEachRowAsAnItemFollowedByItsStatus) {
  TOVENAL_NEED_PG();
  SearchFilters f = years(1990, 1999);
  f.sort_by = "added";
  auto run = run_job(f, test_dsn());
  // 2 opening statuses, 6 rows of item + status, done.
  ASSERT_EQ(run.events.size(), 2u + 12u + 1u);
  // Events 0 and 1 are the opening statuses, so row i has its item at 2 + 2i and its status at 3 +
  // 2i. For the last row, i = 5, that is 12 and 13, which leaves 14 for "done".
  for (size_t i = 0; i < 6; ++i) {
    const json& item = run.events[2 + 2 * i];
    const json& status = run.events[3 + 2 * i];
    EXPECT_EQ(item["event"], "item");
    EXPECT_EQ(item["payload"]["idx"], i + 1);
    EXPECT_EQ(status["event"], "status");
    EXPECT_EQ(records::serialize_json(status["payload"]),
              "{\"found\":" + std::to_string(i + 1) + ",\"message\":\"Catalogo local \xC2\xB7 lote 1 \xC2\xB7 encontrados " +
                  std::to_string(i + 1) + "\",\"page\":1,\"processed\":" + std::to_string(i + 1) +
                  ",\"total_pages\":0}");
  }
  // Newest first: 18, 9, 8, 7, 6, 2; the last card is release 2 in full.
  EXPECT_EQ(run.events[2]["payload"]["card"]["uri"], "https://catalog.example/release/18");
  // release_id is null although the row is release 2: in these cards the release can be told from
  // the uri alone.
  EXPECT_EQ(records::serialize_json(run.events[12]["payload"]),
            R"({"card":{"artist":"Davis, Miles","condition":null,"country":"Germany","formats":["180g","LP","Reissue","Vinyl"],)"
            R"("genres":["Jazz"],"has_youtube":false,"have":800,"listing_id":null,"lowest_price":12.5,"num_for_sale":10,)"
            R"("rating":null,"release_id":null,"styles":["Modal"],"thumb":"https://i.example/2.jpg","title":"Kind of Blue",)"
            R"("unchanged":false,"uri":"https://catalog.example/release/2","version_count":null,"want":200,"year":1997},"idx":6})");
  EXPECT_EQ(run.payload_text(14), R"({"found":6,"processed":6,"reason":"catalog_complete"})");
  EXPECT_FALSE(run.entry_left);
}

TEST(CatalogSearchJob, MapsNullColumnsAndImageFallbacks) {
  TOVENAL_NEED_PG();
  struct Row {
    int64_t year;
    std::string card;
  };
  // Each year is that of a single fixture release, so the year range picks the row. The 1985 row
  // shows what nulls become: empty text and lists, 0 for num_for_sale, but null for have, want and
  // lowest_price. The 2003 row takes its thumb from an image, and the 1959 row has its columns
  // filled.
  const Row rows[] = {
      {1985,
       R"({"artist":"","condition":null,"country":"","formats":[],"genres":[],"has_youtube":false,"have":null,)"
       R"("listing_id":null,"lowest_price":null,"num_for_sale":0,"rating":null,"release_id":null,"styles":[],"thumb":"",)"
       R"("title":"Bare Row","unchanged":false,"uri":"","version_count":null,"want":null,"year":1985})"},
      {2003,
       R"({"artist":"Faceless","condition":null,"country":"US","formats":["CD"],"genres":["Pop"],"has_youtube":false,)"
       R"("have":22,"listing_id":null,"lowest_price":null,"num_for_sale":0,"rating":null,"release_id":null,)"
       R"("styles":["Synth-pop"],"thumb":"https://i.example/14-150.jpg","title":"Image Only","unchanged":false,)"
       R"("uri":"https://catalog.example/release/14","version_count":null,"want":4,"year":2003})"},
      {1959,
       R"({"artist":"Davis, Miles","condition":null,"country":"US","formats":["Album","LP","Vinyl"],"genres":["Jazz"],)"
       R"("has_youtube":true,"have":5000,"listing_id":null,"lowest_price":25.0,"num_for_sale":40,"rating":null,)"
       R"("release_id":null,"styles":["Modal"],"thumb":"https://i.example/1.jpg","title":"Kind of Blue","unchanged":false,)"
       R"("uri":"https://catalog.example/release/1","version_count":null,"want":3000,"year":1959})"},
  };
  for (const auto& r : rows) {
    auto run = run_job(years(r.year, r.year), test_dsn());
    auto items = run.of_kind("item");
    // A second fixture release in one of these years would fail here, before the cards are
    // compared.
    ASSERT_EQ(items.size(), 1u) << r.year;
    EXPECT_EQ(records::serialize_json(items[0]["card"]), r.card);
  }
}

// Streamed in batches, the job hands out exactly the rows of the statement run whole, mapped
// the same way, in the same order.
TEST(CatalogSearchJob, StreamsTheRowsOfTheWholeStatement) {
  TOVENAL_NEED_PG();
  auto c = test_support::connect_test_db();
  ASSERT_TRUE(c);
  for (const char* sort_by : {"", "added", "year"})
    for (const char* type : {"", "Master"}) {
      // The range takes in the 251 bulk releases of 1800, so without a type filter the job needs
      // more than one batch of 250.
      SearchFilters f = years(1800, 2100);
      f.sort_by = sort_by;
      f.type_selected = type;
      auto q = build_catalog_query_all(f, {.live_filters = true, .tag_lists = true});
      ASSERT_TRUE(q) << q.error();
      auto whole = pg::exec(c.get(), q->text, q->params);
      ASSERT_TRUE(whole) << whole.error();
      // The columns are looked up once for the result and then used for each of its rows.
      auto cols = catalog_row_columns(whole->get());
      ASSERT_TRUE(cols) << cols.error();
      std::vector<std::string> expected;
      for (int i = 0; i < PQntuples(whole->get()); ++i) {
        auto row = catalog_row_to_result(whole->get(), i, *cols);
        ASSERT_TRUE(row) << row.error();
        expected.push_back(records::serialize_json(records::discogs_release_to_value(*row)));
      }
      std::vector<std::string> sent;
      // The loop may run over a temporary JobRun because of_kind returns a new vector, which the
      // loop keeps alive. A reference into the run would dangle.
      for (const auto& item : run_job(f, test_dsn()).of_kind("item"))
        sent.push_back(records::serialize_json(item["card"]));
      // Two empty lists would also be equal, so the size is checked first. More than 250 rows
      // proves that the unfiltered search crossed a batch edge; the "Master" searches are smaller
      // and need only more than 3.
      EXPECT_GT(expected.size(), *type ? 3u : 250u);
      EXPECT_EQ(sent, expected) << "sort_by '" << sort_by << "' type '" << type << "'";
    }
}

// The batch edges: one short of a batch, exactly one (a second, empty batch), and one more
// (the last row in batch 2).
TEST(CatalogSearchJob, ExactlyOneBatchAndOneMore) {
  TOVENAL_NEED_PG();
  for (size_t n : {249, 250, 251}) {
    const bool extra = n == 251;
    // The year 1800 holds the 251 bulk releases, numbered 1001 to 1251.
    SearchFilters f = years(1800, 1800);
    // One bulk release has the style "extra". The uris expected below, 1001 to 1250, show that it
    // is the last one.
    if (n == 250) f.exclude_styles = {"extra"};
    // Leaves out the two releases whose have is 250 and 251.
    if (n == 249) f.have_max = 249;  // the bulk releases have 1 to 251
    auto run = run_job(f, test_dsn());
    auto items = run.of_kind("item");
    ASSERT_EQ(items.size(), n);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(items[i]["idx"], i + 1);
      EXPECT_EQ(items[i]["card"]["uri"], "https://catalog.example/release/" + std::to_string(1001 + i));
    }
    auto statuses = run.of_kind("status");
    // One status for each row, after the two opening ones.
    ASSERT_EQ(statuses.size(), n + 2);
    // Row k has its status at index 2 + k - 1. For n = 251 this looks at row 250, index 251, still
    // on page 1; row 251 follows at index 252 with page 2.
    EXPECT_EQ(statuses[2 + std::min<size_t>(n, 250) - 1]["page"], 1);  // the last row of batch 1
    if (extra) {
      // The middle dot stands in an ordinary literal between the raw ones, because a raw string
      // would keep \xC2\xB7 as eight plain characters.
      EXPECT_EQ(records::serialize_json(statuses.back()),
                R"({"found":251,"message":"Catalogo local )"
                "\xC2\xB7 lote 2 \xC2\xB7"
                R"( encontrados 251","page":2,"processed":251,"total_pages":0})");
    }
    EXPECT_EQ(records::serialize_json(run.done()), "{\"found\":" + std::to_string(n) +
                                                     ",\"processed\":" + std::to_string(n) +
                                                     ",\"reason\":\"catalog_complete\"}");
    EXPECT_FALSE(run.entry_left);
  }
}

TEST(CatalogSearchJob, StopsAtTheResultCap) {
  TOVENAL_NEED_PG();
  SearchFilters f = years(1900, 2100);
  f.tope_resultados = 3;
  auto run = run_job(f, test_dsn());
  // The third row still gets its status, and "done" follows directly, although more rows match.
  ASSERT_EQ(run.events.size(), 2u + 6u + 1u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(run.events[2 + 2 * i]["payload"]["idx"], i + 1);
    EXPECT_EQ(run.events[3 + 2 * i]["event"], "status");
  }
  EXPECT_EQ(records::serialize_json(run.done()), R"({"found":3,"processed":3,"reason":"tope_resultados"})");
  EXPECT_FALSE(run.entry_left);

  // A cap on the last row of the whole result still says "tope_resultados".
  f = years(1990, 1999);
  // Exactly six rows match these years, so the cap and the end of the result fall on the same row,
  // and the cap decides the reason.
  f.tope_resultados = 6;
  EXPECT_EQ(run_job(f, test_dsn()).done()["reason"], "tope_resultados");

  // Zero and negative values both mean no cap, not a cap of no rows.
  for (int64_t no_cap : {0, -1}) {
    f = years(1990, 1999);
    f.tope_resultados = no_cap;
    auto all = run_job(f, test_dsn());
    EXPECT_EQ(records::serialize_json(all.done()), R"({"found":6,"processed":6,"reason":"catalog_complete"})");
  }
}

TEST(CatalogSearchJob, CancelStopsBeforeTheNextRow) {
  TOVENAL_NEED_PG();
  // The flag goes up while item `at_idx` is being delivered. That row still counts, so `done`
  // reports at_idx rows as found and processed.
  struct Cancel {
    SearchFilters filters;
    int at_idx;
    std::string done;
  };
  // Row 250 fills its batch, so the job cannot yet know that it has everything, and the cancel
  // counts. Row 6 ends a batch of fewer than 250, which already shows that nothing follows, so the
  // search is complete despite the flag.
  const Cancel cases[] = {
      // Between the two batches of 251.
      {years(1800, 1800), 250, R"({"found":250,"processed":250,"reason":"cancelled"})"},
      // Inside a batch.
      {years(1800, 1800), 2, R"({"found":2,"processed":2,"reason":"cancelled"})"},
      // On the last row of a short batch: that batch was complete.
      {years(1990, 1999), 6, R"({"found":6,"processed":6,"reason":"catalog_complete"})"},
  };
  for (const auto& c : cases) {
    auto run = run_job(c.filters, test_dsn(), [&](const json& e, std::atomic<bool>& cancel) {
      // The callback runs inside the job's own emit call, so the flag is set before the job moves
      // on, and the stopping point is the same in each run.
      if (e["event"] == "item" && e["payload"]["idx"] == c.at_idx) cancel = true;
    });
    EXPECT_EQ(run.of_kind("item").size(), static_cast<size_t>(c.at_idx));
    EXPECT_EQ(records::serialize_json(run.done()), c.done);
    EXPECT_FALSE(run.entry_left);
  }
}

TEST(CatalogSearchJob, ConnectionFailuresEndWithError) {
  TOVENAL_NEED_PG();
  const std::string host = "host=" + std::string(std::getenv("TOVENAL_TEST_PG_HOST")) +
                           " port=" + std::getenv("TOVENAL_TEST_PG_PORT") + " user=postgres dbname=tovenal_test";
  struct Bad {
    std::string dsn;
    std::string message;  // after "No se pudo conectar con discogs_catalog: "
  };
  int closed = test_support::closed_port();
  // The failures come from different stages: a port where nothing listens, text that is not a
  // connection string, an unknown option, a port that is not a number, and a role the server
  // refuses. The expected messages are single lines, and the bad port value appears as "..."
  // instead of being repeated.
  const Bad cases[] = {
      {"host=127.0.0.1 port=" + std::to_string(closed) + " user=postgres dbname=x sslmode=disable",
       "connection to server at \"127.0.0.1\", port " + std::to_string(closed) +
           " failed: Connection refused Is the server running on that host and accepting TCP/IP connections?"},
      {"not a connection string", "a la cadena de conexion le falta un = tras el nombre de una opcion"},
      {host + " colour=blue", "la cadena de conexion tiene una opcion desconocida"},
      {"postgresql://127.0.0.1:notaport/x", "invalid integer value \"...\" for connection option \"port\""},
      {host + " user=nobody_here", "connection to server at \"" + std::string(std::getenv("TOVENAL_TEST_PG_HOST")) +
                                       "\", port " + std::string(std::getenv("TOVENAL_TEST_PG_PORT")) +
                                       " failed: FATAL:  role \"nobody_here\" does not exist"},
  };
  for (const auto& c : cases) {
    auto run = run_job(years(1900, 2100), c.dsn);
    // The second opening status is not sent, as it belongs to the statement, which needs a
    // connection first.
    ASSERT_EQ(run.events.size(), 2u) << c.dsn;
    EXPECT_EQ(run.payload_text(0), kConnecting);
    EXPECT_EQ(run.done()["reason"], "error");
    EXPECT_EQ(run.done()["message"], "No se pudo conectar con discogs_catalog: " + c.message) << c.dsn;
    // Only reason and message: an error carries no found or processed counts.
    EXPECT_EQ(run.done().size(), 2u);
    EXPECT_FALSE(run.entry_left);
  }
}

TEST(CatalogSearchJob, StatementFailuresEndWithTheFilterSummary) {
  TOVENAL_NEED_PG();
  const std::string summary =
      " | filtros: year=1900..2100 sin_anyo=false type= countries=todos exclude_countries=ninguno formats=todos "
      "genres=%G styles=todos exclude_styles=ninguno strict_genre=false strict_style=false have=0..0 want=0..0 "
      "solo_en_venta=false solo_sold_out=false youtube= not_on_label=false exclude_various=false "
      "exclude_white_label=false exclude_no_photo=false";
  auto with_genres = [&](const std::string& g) {
    // Works on a copy, so the placeholder is still there for the next call.
    std::string s = summary;
    return s.replace(s.find("%G"), 2, g);
  };
  // A database without the catalogue schema.
  std::string dsn = test_dsn();
  // 19 is the length of "dbname=tovenal_test". The text has to occur in the test connection
  // string: replace throws when find has found nothing.
  dsn.replace(dsn.find("dbname=tovenal_test"), 19, "dbname=postgres");
  auto run = run_job(years(1900, 2100), dsn);
  // One event more than for a failed connection: the connection held, so the status about running
  // the filters went out before the statement failed.
  ASSERT_EQ(run.events.size(), 3u);
  EXPECT_EQ(run.payload_text(1), kRunning);
  EXPECT_EQ(run.done()["message"], "La consulta a discogs_catalog fallo: relation \"catalog.releases\" does not "
                                   "exist" + with_genres("todos"));
  EXPECT_FALSE(run.entry_left);

  SearchFilters f = years(1900, 2100);
  // The length is given because a string built from the bare literal would end at the null
  // character, after "Ro".
  f.genres = {std::string("Ro\0ck", 5)};
  run = run_job(f, test_dsn());
  EXPECT_EQ(run.done()["reason"], "error");
  // The message names the filter at fault, and the summary repeats the genre with its null
  // character still inside, so the expected text is built with the same explicit length.
  EXPECT_EQ(run.done()["message"], "La consulta a discogs_catalog fallo: el filtro genres contiene un caracter nulo "
                                   "(U+0000), que discogs_catalog no admite" + with_genres(std::string("Ro\0ck", 5)));
  EXPECT_TRUE(run.of_kind("item").empty());
}

// The connection string's sslmode holds as written: "require" takes any certificate, as
// PostgreSQL's own client does, the verifying modes refuse one nobody signed, and no mode
// quietly falls back to plain text. TLS is switched on in the shared test server only here.
TEST(CatalogSearchJob, HonoursTheSslModeOfTheConnectionString) {
  TOVENAL_NEED_PG();
  const char* work = std::getenv("TOVENAL_TEST_WORK");
  if (!work) GTEST_SKIP() << "needs TOVENAL_TEST_WORK";
  const std::string host = "host=" + std::string(std::getenv("TOVENAL_TEST_PG_HOST")) +
                           " port=" + std::getenv("TOVENAL_TEST_PG_PORT") + " user=postgres dbname=tovenal_test";
  const std::string prefix = "No se pudo conectar con discogs_catalog: ";
  auto fixture_search = [&](const std::string& mode) { return run_job(years(1990, 1999), host + " sslmode=" + mode); };

  // Needs a server that still has TLS off. Under "require" the search then has to fail instead of
  // going on in plain text.
  auto plain = fixture_search("require");
  EXPECT_EQ(plain.done()["message"], prefix + "connection to server at \"" + std::getenv("TOVENAL_TEST_PG_HOST") +
                                         "\", port " +
                                         std::getenv("TOVENAL_TEST_PG_PORT") +
                                         " failed: server does not support SSL, but SSL was required");

  // A self-signed certificate, readable by the server's own user.
  std::string dir = std::string(work) + "/tls-" + std::to_string(getpid());
  // PostgreSQL refuses a private key that other users can read or that belongs to an unrelated
  // user, hence the mode 600 and the owner copied from the server's directory. -nodes leaves the
  // key without a passphrase, which the server would otherwise have to ask for.
  std::string cmd = "mkdir -p " + dir + " && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout " +
                    dir + "/server.key -out " + dir + "/server.crt >/dev/null 2>&1 && chmod 600 " + dir +
                    "/server.key && chmod 755 " + dir + " && chown --reference=" + work + "/pg " + dir + " " + dir +
                    "/server.key " + dir + "/server.crt";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto admin = test_support::connect_test_db();
  ASSERT_TRUE(admin);
  auto set = [&](const std::string& sql) { return pg::exec(admin.get(), sql).ok(); };
  // The first change doubles as a probe: where the server's settings cannot be changed, the test
  // is skipped. Once this one has worked, a later failure is a real one.
  if (!set("ALTER SYSTEM SET ssl_cert_file = '" + dir + "/server.crt'")) GTEST_SKIP() << "cannot change the server";
  ASSERT_TRUE(set("ALTER SYSTEM SET ssl_key_file = '" + dir + "/server.key'"));
  // ALTER SYSTEM only writes the setting down. The certificate, the key and this switch take
  // effect together at the reload below.
  ASSERT_TRUE(set("ALTER SYSTEM SET ssl = on"));
  ASSERT_TRUE(set("SELECT pg_reload_conf()"));
  // The server takes the new settings as soon as it has read them; connect until it has.
  bool tls = false;
  // pg_reload_conf returns before the server has applied the settings, and TLS is settled when a
  // connection opens, so each try opens a new one.
  for (int i = 0; i < 5000 && !tls; ++i) tls = pg::connect(host + " sslmode=require").ok();
  ASSERT_TRUE(tls);

  auto accepted = fixture_search("require");
  EXPECT_EQ(records::serialize_json(accepted.done()), R"({"found":6,"processed":6,"reason":"catalog_complete"})");
  EXPECT_EQ(fixture_search("prefer").done()["reason"], "catalog_complete");
  // Both modes need a certificate that leads to a trusted authority, which a self-signed one does
  // not. Only the start of the message is compared, and no row may have been sent.
  for (const char* verifying : {"verify-ca", "verify-full"}) {
    auto refused = fixture_search(verifying);
    EXPECT_EQ(refused.done()["reason"], "error");
    EXPECT_EQ(refused.done()["message"].get<std::string>().rfind(prefix, 0), 0u);
    EXPECT_TRUE(refused.of_kind("item").empty());
  }
  // Other tests share this server, so the three settings are withdrawn, and a further reload makes
  // that take effect.
  EXPECT_TRUE(set("ALTER SYSTEM RESET ssl"));
  EXPECT_TRUE(set("ALTER SYSTEM RESET ssl_cert_file"));
  EXPECT_TRUE(set("ALTER SYSTEM RESET ssl_key_file"));
  EXPECT_TRUE(set("SELECT pg_reload_conf()"));
}

// A result in the shape of the catalogue statement, with some columns replaced.
pg::ResultSet row_with(PGconn* c, std::map<std::string, std::string> replace) {
  // Column name to SQL expression. The casts matter because the reader checks each column's type,
  // and a test can change one type without touching the others.
  std::map<std::string, std::string> cols = {
      {"title", "'T'::text"},       {"artists_sort", "'A'::text"},     {"year", "1990::integer"},
      {"have", "1::integer"},       {"want", "2::integer"},            {"genres", "ARRAY['Rock']::text[]"},
      {"styles", "ARRAY[]::text[]"}, {"formats", "ARRAY['LP']::text[]"}, {"country", "'UK'::text"},
      {"has_youtube", "true"},      {"num_for_sale", "3::integer"},    {"lowest_price", "1.5::double precision"},
      {"uri", "'u'::text"},         {"thumb", "'t'::text"}};
  for (auto& [k, v] : replace) cols[k] = v;
  std::string sql = "SELECT ";
  // An empty expression leaves its column out, which is how a test asks for a result without
  // "thumb".
  for (auto& [k, v] : cols)
    if (!v.empty()) sql += v + " AS " + k + ", ";
  // Always the last column, so the comma after the one before it needs no trimming.
  sql += "1 AS release_id";
  auto r = pg::exec(c, sql);
  EXPECT_TRUE(r) << r.error();
  return r ? std::move(r).value() : nullptr;
}

// Takes the same two steps as a reader of a whole result, first finding the columns and then
// mapping row 0. An error from either step comes back unchanged, so a test can compare its text.
Result<records::DiscogsRelease> map_row(PGconn* c, std::map<std::string, std::string> replace) {
  auto res = row_with(c, std::move(replace));
  if (!res) return fail("no result");
  auto cols = catalog_row_columns(res.get());
  if (!cols) return std::move(cols).take_error();
  return catalog_row_to_result(res.get(), 0, *cols);
}

TEST(CatalogRowToResult, ReadsIntegersOfAnyWidthAndOtherTextTypes) {
  TOVENAL_NEED_PG();
  auto c = test_support::connect_test_db();
  ASSERT_TRUE(c);
  // The same values in each width. A null want stays absent, while a null num_for_sale becomes 0.
  for (const char* type : {"smallint", "integer", "bigint"}) {
    std::string t = type;
    auto r = map_row(c.get(), {{"year", "1999::" + t}, {"have", "-7::" + t}, {"want", "NULL::" + t},
                               {"num_for_sale", "NULL::" + t}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->year, 1999);
    EXPECT_EQ(r->have, -7);
    EXPECT_EQ(r->want, std::nullopt);
    EXPECT_EQ(r->num_for_sale, 0);
  }
  // The largest 64-bit value must survive; a detour through a double would round it.
  auto big = map_row(c.get(), {{"have", "9223372036854775807::bigint"}});
  ASSERT_TRUE(big);
  EXPECT_EQ(big->have, INT64_MAX);
  auto texts = map_row(c.get(), {{"title", "'V'::varchar(10)"}, {"country", "'DE'::char(2)"},
                                 {"genres", "ARRAY['x']::varchar[]"}, {"lowest_price", "NULL::double precision"}});
  ASSERT_TRUE(texts) << texts.error();
  EXPECT_EQ(texts->title, "V");
  EXPECT_EQ(texts->country, "DE");
  EXPECT_EQ(texts->genres, std::vector<std::string>{"x"});
  EXPECT_EQ(texts->lowest_price, std::nullopt);
}

TEST(CatalogRowToResult, ReadsTextArraysWhateverTheyHold) {
  TOVENAL_NEED_PG();
  auto c = test_support::connect_test_db();
  ASSERT_TRUE(c);
  // Nine elements go in and eight come out: the real NULL is dropped, while the text 'NULL' and
  // the empty string stay.
  auto r = map_row(c.get(), {{"styles", R"(ARRAY['a b', 'x"y', 'c\d', NULL, 'NULL', '{}', ',', '', ' lead'])"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->styles, (std::vector<std::string>{"a b", "x\"y", "c\\d", "NULL", "{}", ",", "", " lead"}));
}

// The search reads every row into one record: a row with nulls after a full one shows nothing
// of the first.
TEST(CatalogRowToResult, ARecordReadOverAnotherRowKeepsNothingOfIt) {
  TOVENAL_NEED_PG();
  auto c = test_support::connect_test_db();
  ASSERT_TRUE(c);
  auto full = row_with(c.get(), {{"styles", "ARRAY['a', 'b', 'c']::text[]"}});
  auto sparse = row_with(c.get(), {{"artists_sort", "NULL::text"}, {"country", "NULL::text"}, {"year", "NULL::integer"},
                                   {"genres", "NULL::text[]"}, {"styles", "ARRAY['z']::text[]"},
                                   {"lowest_price", "NULL::double precision"}, {"uri", "NULL::text"}});
  ASSERT_TRUE(full && sparse);
  // One lookup serves both results, because row_with puts the columns in the same order each time.
  auto cols = catalog_row_columns(full.get());
  ASSERT_TRUE(cols);
  records::DiscogsRelease reused;
  // Full, sparse, full: the second pass would show values left over from the first, such as styles
  // b and c, and the third checks that fields emptied by nulls are filled again.
  for (const PGresult* res : {full.get(), sparse.get(), full.get()}) {
    ASSERT_TRUE(read_catalog_row(res, 0, *cols, reused));
    auto fresh = catalog_row_to_result(res, 0, *cols);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(records::discogs_release_to_value(reused), records::discogs_release_to_value(*fresh));
  }
}

TEST(CatalogRowToResult, FailsOnColumnsItCannotRead) {
  TOVENAL_NEED_PG();
  auto c = test_support::connect_test_db();
  ASSERT_TRUE(c);
  // The type numbers are PostgreSQL's own: 1700 is numeric, 25 is text and 23 is integer. A null
  // title is an error, unlike a null artists_sort or country, which the sparse row above gets away
  // with.
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{{"title", "NULL::text"}}, "error retrieving column title: unexpected null value"},
      {{{"have", "1.5::numeric"}}, "error retrieving column have: its type (oid 1700) cannot be read as an integer"},
      {{{"thumb", ""}}, "error retrieving column thumb: the result has no such column"},
      {{{"genres", "'Rock'::text"}}, "error retrieving column genres: its type (oid 25) cannot be read as a text array"},
      {{{"has_youtube", "1"}}, "error retrieving column has_youtube: its type (oid 23) cannot be read as a boolean"},
  };
  for (const auto& [replace, message] : cases) {
    auto r = map_row(c.get(), replace);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), message);
  }
}

TEST(PgTextArrays, ParseTheServerOutputForm) {
  // An unquoted NULL is dropped and a quoted one is text. Bounds such as [0:1]= are skipped,
  // nested arrays are flattened in reading order, and a backslash also escapes outside quotes, so
  // a\,b is a single value.
  const std::pair<const char*, std::vector<std::string>> ok[] = {
      {"{}", {}},
      {"{a,b}", {"a", "b"}},
      {R"({"a b","x\"y","c\\d",NULL,"NULL"})", {"a b", "x\"y", "c\\d", "NULL"}},
      {"[0:1]={a,b}", {"a", "b"}},
      {"{{a,b},{c,d}}", {"a", "b", "c", "d"}},
      {R"({a\,b,c\\,NULL})", {"a,b", "c\\"}},
  };
  for (const auto& [text, values] : ok) {
    auto r = pg::parse_text_array(text);
    ASSERT_TRUE(r) << text;
    EXPECT_EQ(*r, values) << text;
    // Parsed over a row read before, nothing of that row stays.
    std::vector<std::string> reused = {"a string longer than any value above", "x", "y", "z", "w"};
    // The vector starts with five strings, more than any case yields, and with a first one longer
    // than any value, so both leftover elements and leftover characters would show.
    ASSERT_TRUE(pg::parse_text_array_into(text, reused)) << text;
    EXPECT_EQ(reused, values) << text;
  }
  // In turn: nothing at all, no braces, a quote left open, a brace left open, and bounds with no
  // array after them.
  for (const char* bad : {"", "a,b", "{\"open", "{a,b", "[0:1]"}) EXPECT_FALSE(pg::parse_text_array(bad)) << bad;
}

TEST(PgTextArrays, ParameterValuesArriveUnchanged) {
  TOVENAL_NEED_PG();
  auto c = test_support::connect_test_db();
  ASSERT_TRUE(c);
  // Values that array syntax would change if they were written bare: separators, braces, quotes,
  // backslashes, outer spaces, the empty string and the word NULL.
  std::vector<std::string> values = {"plain", "a,b", "{x}", "q\"uote", "back\\slash", "", "NULL", " sp ", "it's"};
  // unnest numbers the elements and the query sorts by that number, since SQL promises no row
  // order without ORDER BY and the loop compares by position.
  auto rows = test_support::query(c.get(), "SELECT v FROM unnest($1::text[]) WITH ORDINALITY AS t(v, n) ORDER BY n",
                                  {pg::text_array_literal(values)});
  ASSERT_EQ(rows.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(rows[i][0], values[i]);
}

}  // namespace
