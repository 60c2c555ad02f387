// The seller inventory search against the Discogs fake, the catalogue service fake and the test
// catalogue: the walk over the pages, the three kinds of row, retries, ends and enrichment.
#include "searches/seller_inventory_search.hpp"

#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "records/search_filters.hpp"
#include "support/catalog_db.hpp"
#include "support/catalog_service_fake.hpp"
#include "support/discogs_fake.hpp"
#include "support/events.hpp"
#include "support/filters.hpp"
#include "support/search_job.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::searches;
using platform::Millis;
using records::SearchFilters;
using test_support::FakeCatalogService;
using test_support::FakeDiscogs;
using test_support::done;
using test_support::error_end;

namespace {

// A catalogue service record of release `id`.
json service_record(int64_t id, int64_t year = 1990, const std::string& country = "UK") {
  // Titles, artist and links differ from what a listing carries ("Release 2", "Artist 500"), so a
  // test can tell which source filled a field. The version_count of 2 is what makes summary print
  // "catalog" for the row.
  return {{"release_id", id},  {"master_id", nullptr}, {"title", "Cat " + std::to_string(id)},
          {"artist", "Cat Artist"}, {"year", year},     {"country", country},
          {"thumb", "https://cat.test/" + std::to_string(id) + ".jpg"},
          {"uri", "https://cat.test/release/" + std::to_string(id)},
          {"have", 5},         {"want", 6},            {"rating", 4.5},
          {"version_count", 2}, {"has_youtube", true},  {"is_not_on_label", false},
          {"genres", {"Rock"}}, {"styles", {"Punk"}},   {"formats", {"Vinyl"}}};
}

// catalog_dsn stays unset, so a run has no local catalogue unless the test gives one, and the
// lookup goes to catalog_url. The wide year range keeps the year filter from dropping rows.
SellerSearchInputs inputs(const std::string& seller = "shop", std::string catalog_url = "") {
  SellerSearchInputs in;
  in.token = platform::Secret("tok");
  in.filters = test_support::years(0, 9999);
  in.seller_username = seller;
  in.catalog_api_url = std::move(catalog_url);
  in.auth_token = platform::Secret("session");
  return in;
}

// events and payloads run in parallel: index i of both is the same event. still_registered starts
// as true, so a run that failed to fill it in would not pass the check for false.
struct SellerRun {
  std::vector<std::string> events;  // one summary line per event
  std::vector<json> payloads;
  std::vector<Millis> pauses;
  bool still_registered = true;
};

// "item 2 catalog Cat 7" (the row's kind and title), else the kind and the payload's text.
std::string summary(const json& e) {
  const json& p = e["payload"];
  if (e["event"] != "item") return e["event"].get<std::string>() + " " + p.dump();
  const json& card = p["card"];
  // The order of the tests matters: a held listing is "known" before its version_count is looked
  // at. Of the rest, a null version_count marks a row that no catalogue filled.
  std::string kind = card["unchanged"] == true ? "known" : card["version_count"].is_null() ? "listing" : "catalog";
  return "item " + p["idx"].dump() + " " + kind + " " + card["title"].get<std::string>();
}

// Runs the whole job. `sleep` replaces the recording clock's pause (it gets the flag and may
// set it).
SellerRun run_seller(const FakeDiscogs& discogs, const SellerSearchInputs& in,
                     std::function<bool(Millis, std::atomic<bool>*)> sleep = {}) {
  // Runs the search to its end before returning, so the tests read a complete list of events.
  // Pauses are recorded by the clock, not waited for, unless the caller passes its own sleep.
  auto job = test_support::run_job_collecting_events(
      {.discogs_base = discogs.base(),
       .id_prefix = "seller-search-",
       .run = [&](const shell::AppHandle& app, const config::OutsideSettings& outside, const std::string& id,
                  const CancelFlag& flag) {
         // The job takes its inputs by value and in is const, so a copy is made and moved. Only
         // the Discogs address is overwritten; a catalog_service_url that a test put in outside
         // stays as it was.
         SellerSearchInputs with_outside = in;
         with_outside.outside.discogs_api_url = outside.discogs_api_url;
         seller_inventory_search_job(app, id, std::move(with_outside), flag);
       },
       .sleep = std::move(sleep)});
  SellerRun run;
  for (const auto& e : job.events) {
    run.events.push_back(summary(e));
    run.payloads.push_back(e["payload"]);
  }
  run.pauses = job.pauses;
  run.still_registered = job.still_registered;
  return run;
}

// status(1, 2, 7, 3, 5, true) reads: page 1 of 2, 7 listings in all, 3 rows sent out of 5 listings
// processed, page finished. page_completed is added only when true, so comparing the text also
// checks that an opening status lacks the key.
std::string status(int page, int total_pages, int total_items, int found, int processed, bool completed = false) {
  json p = {{"page", page}, {"total_pages", total_pages}, {"total_items", total_items}, {"found", found},
            {"processed", processed}};
  if (completed) p["page_completed"] = true;
  return "status " + p.dump();
}

// The inventory pages asked for, in order.
std::vector<std::string> inventory_pages(const FakeDiscogs& fake) {
  // One entry per request, repeats included, so retries show up as the same page several times. A
  // request without a page parameter would add an empty string.
  std::vector<std::string> out;
  for (const auto& r : fake.requests()) {
    std::string page;
    for (const auto& kv : r["query"])
      if (kv[0] == "page") page = kv[1];
    out.push_back(page);
  }
  return out;
}

// The release ids of each by-ids request the service received.
std::vector<json> asked_ids(const FakeCatalogService& service) {
  // One array per request, in order of arrival. This shows how ids were grouped by page and which
  // ones were left out.
  std::vector<json> out;
  for (const auto& r : service.requests()) out.push_back(json::parse(r["body"].get<std::string>())["release_ids"]);
  return out;
}

TEST(SellerInventorySearch, TwoPagesWithEveryKindOfRow) {
  // Without a release there is nothing to show or look up: this listing adds to processed but
  // gives no row and no id in the request to the service.
  json no_release = {{"id", 555}, {"price", {{"value", 3}}}};
  // The price is text here and a number elsewhere; both have to be read, and "12.50" must come out
  // as 12.5 in the card checked at the end.
  json text_price = {{"id", 100004}, {"price", {{"value", "12.50"}}}, {"uri", "https://www.discogs.test/sell/item/4"},
                     {"release", {{"id", 4}, {"description", "One - Two - Three"}}}};
  FakeDiscogs discogs(json{{"sellers", {{"shop", {{"pages", {{1, 2, 3, 500, no_release}, {text_price, 2}}}}}}}});
  FakeCatalogService service(json{{"releases", {{"1", service_record(1)},
                                                {"2", service_record(2)},
                                                {"3", service_record(3, 1990, "Peru")},
                                                {"4", service_record(4)}}}});
  // The two trailing slashes must be dropped before the path is joined on; otherwise the path
  // check below would see extra slashes.
  SellerSearchInputs in = inputs("shop", service.base() + "//");
  // 100001 is the listing id the fake gives release 1. Known ids are listing ids, not release ids.
  in.known_listing_ids = {100001};
  // Lower case on purpose: the record of release 3 says "Peru", so the comparison has to ignore
  // case for that row to vanish.
  in.filters.exclude_countries = {"peru"};
  SellerRun run = run_seller(discogs, in);
  // Page 1 has five listings and three rows: release 3 is excluded and one listing has no release.
  // Page 2 adds release 4 only, which gives 4 found and 6 processed, while total_items stays at
  // the 7 that Discogs reports.
  EXPECT_EQ(run.events, (std::vector<std::string>{
                            status(1, 2, 7, 0, 0),
                            "item 1 known ", "item 2 catalog Cat 2", "item 3 listing Release 500",
                            status(1, 2, 7, 3, 5, true),
                            // The listing of release 2 came back on page 2: not sent or counted again.
                            "item 4 catalog Cat 4", status(2, 2, 7, 4, 6, true), done(4, 6, "end_pages")}));
  // Only the new listings are looked up, one request per page, the known one never.
  EXPECT_EQ(asked_ids(service), (std::vector<json>{json{2, 3, 500}, json{4}}));
  for (const auto& r : service.requests()) {
    EXPECT_EQ(r["path"], "/catalog/releases/by-ids");
    EXPECT_EQ(r["headers"]["authorization"], "Bearer session");
    EXPECT_EQ(r["headers"]["content-type"], "application/json");
  }
  for (const auto& r : discogs.requests()) {
    EXPECT_EQ(r["path"], "/users/shop/inventory");
    // The page number comes last, so one prefix fits the requests for both pages. For+Sale is the
    // form encoding of the space.
    EXPECT_EQ(r["raw_query"].get<std::string>().rfind("status=For+Sale&per_page=100&page=", 0), 0u);
    EXPECT_EQ(r["headers"]["authorization"], "Discogs token=tok");
  }
  // The job must take its own id out of the register of running searches when it ends.
  EXPECT_FALSE(run.still_registered);

  // Payload 0 is the opening status, so item N of page 1 sits at index N. The known card still
  // carries the listing's current price, id and thumb, and a num_for_sale of 0 where the catalogue
  // row below has 1.
  const json& known = run.payloads[1]["card"];
  EXPECT_EQ(known["unchanged"], true);
  EXPECT_EQ(known["num_for_sale"], 0);
  EXPECT_EQ(known["lowest_price"], 11.0);
  EXPECT_EQ(known["listing_id"], 100001);
  EXPECT_EQ(known["thumb"], "https://img.discogs.test/1-t.jpg");
  const json& catalog = run.payloads[2]["card"];
  EXPECT_EQ(catalog["uri"], "https://cat.test/release/2");
  EXPECT_EQ(catalog["num_for_sale"], 1);
  EXPECT_EQ(catalog["version_count"], 2);
  // Condition comes from the listing even on a catalogue row: the service record has no such
  // field.
  EXPECT_EQ(catalog["condition"], "Very Good Plus (VG+)");
  const json& listing = run.payloads[3]["card"];
  EXPECT_EQ(listing["artist"], "Artist 500");
  EXPECT_EQ(listing["uri"], "https://www.discogs.test/sell/item/100500");
  // Index 4 is the closing status of page 1, so item 4 is at index 5.
  const json& second = run.payloads[5]["card"];
  EXPECT_EQ(second["lowest_price"], 12.5);
  EXPECT_EQ(second["listing_id"], 100004);
}

TEST(SellerInventorySearch, ListingOnlyRowsAndTheCatalogueFallbacks) {
  // The description is split at the first " - " only: "A - B - C" gives artist "A" and title "B -
  // C". There is no price either, which must reach the card as null and not as 0.
  json three_parts = {{"id", 1}, {"release", {{"id", 900}, {"description", "A - B - C"}}}};
  // With no separator the whole text is the title and the artist stays empty.
  json no_dash = {{"id", 2}, {"release", {{"id", 901}, {"description", "Just a title"}}}};
  json blank_catalogue = {{"id", 3}, {"uri", "listing-uri"}, {"release", {{"id", 7}, {"thumbnail", "listing-thumb"}}}};
  FakeDiscogs discogs(json{{"sellers", {{"shop", {{"pages", {{three_parts, no_dash, blank_catalogue}}}}}}}});
  json record = service_record(7);
  // Two spaces count as blank just as the empty thumb does, so both fields fall back to the
  // listing's own values.
  record["uri"] = "  ";
  record["thumb"] = "";
  FakeCatalogService service(json{{"releases", {{"7", record}}}});
  SellerRun run = run_seller(discogs, inputs("shop", service.base()));
  // The opening status, three items, the closing status and done. The indexes below depend on this
  // count, hence ASSERT.
  ASSERT_EQ(run.payloads.size(), 6u);
  EXPECT_EQ(run.payloads[1]["card"]["artist"], "A");
  EXPECT_EQ(run.payloads[1]["card"]["title"], "B - C");
  EXPECT_EQ(run.payloads[1]["card"]["lowest_price"], nullptr);
  EXPECT_EQ(run.payloads[2]["card"]["artist"], "");
  EXPECT_EQ(run.payloads[2]["card"]["title"], "Just a title");
  EXPECT_EQ(run.payloads[3]["card"]["uri"], "listing-uri");
  EXPECT_EQ(run.payloads[3]["card"]["thumb"], "listing-thumb");
}

TEST(SellerInventorySearch, EndsWithoutPages) {
  // Nothing listens on this port, so opening the local catalogue would fail and show up as a
  // message among the events.
  const std::string closed_dsn =
      "host=127.0.0.1 port=" + std::to_string(test_support::closed_port()) + " connect_timeout=2";
  {
    SCOPED_TRACE("an empty inventory opens nothing and asks nothing");
    FakeDiscogs discogs(json{{"sellers", {{"shop", {{"pages", json::array()}}}}}});
    FakeCatalogService service(json::object());
    SellerSearchInputs in = inputs("shop", service.base());
    in.catalog_dsn = platform::Secret(closed_dsn);  // a connection attempt would be reported
    SellerRun run = run_seller(discogs, in);
    // Just done, without even an opening status: the search ends before it touches the local
    // catalogue or the service.
    EXPECT_EQ(run.events, (std::vector<std::string>{done(0, 0, "empty_inventory")}));
    EXPECT_TRUE(service.requests().empty());
  }
  {
    SCOPED_TRACE("listings without a readable pagination are no empty inventory");
    // With no readable totals they are taken from what the page holds: one listing gives page 1 of
    // 1 and 1 item. Reading the missing totals as 0 would wrongly end in empty_inventory.
    FakeDiscogs discogs(json{{"sellers", {{"shop", {{"pages", {{600}}}, {"pagination", false}}}}}});
    FakeCatalogService service(json::object());
    SellerRun run = run_seller(discogs, inputs("shop", service.base()));
    EXPECT_EQ(run.events, (std::vector<std::string>{status(1, 1, 1, 0, 0), "item 1 listing Release 600",
                                                    status(1, 1, 1, 1, 1, true), done(1, 1, "end_pages")}));
  }
  {
    SCOPED_TRACE("no such seller, and a name that cannot leave its path segment");
    FakeDiscogs discogs(json::object());
    // A plain ".." would be folded away by URL normalisation and "/" or "?" would change the path
    // or start a query. The requests must carry them percent-encoded, while the message shows the
    // name as typed.
    for (std::string name : {"nadie", "..", ".", "a/b?c"}) {
      SellerRun run = run_seller(discogs, inputs(name));
      EXPECT_EQ(run.events,
                (std::vector<std::string>{error_end("No se encontro ningun vendedor con el nombre \"" + name + "\".")}));
    }
    std::vector<std::string> raw;
    // Cuts off the real query. A "?" inside the name is already %3F here and does not end the path
    // early. Four entries for four names also show that a missing seller is not retried.
    for (const auto& r : discogs.requests()) raw.push_back(r["raw_path"].get<std::string>().substr(0, r["raw_path"].get<std::string>().find('?')));
    EXPECT_EQ(raw, (std::vector<std::string>{"/users/nadie/inventory", "/users/%2E%2E/inventory",
                                             "/users/%2E/inventory", "/users/a%2Fb%3Fc/inventory"}));
  }
}

// Page 1 is asked first whatever the start page, because its pagination gives the totals the start
// is checked against. With 5 pages, a start of 7 becomes 5, so pages 1 and 5 are requested. With
// 150 pages a start of 120 lies beyond page 100 and only the first request is made.
TEST(SellerInventorySearch, StartPageAndTheHundredPageWall) {
  const struct {
    const char* name;
    int pages;
    int start;
    std::vector<std::string> asked;  // inventory pages requested ("" when more than shown)
    std::string last;
  } cases[] = {
      {"start 0 is page 1", 3, 0, {"1", "2", "3"}, done(0, 0, "end_pages")},
      {"start below 0 is page 1", 2, -4, {"1", "2"}, done(0, 0, "end_pages")},
      {"start past the end is the last page", 5, 7, {"1", "5"}, done(0, 0, "end_pages")},
      {"start past the wall walks nothing", 150, 120, {"1"},
       "done " + json{{"found", 0}, {"message", "Discogs limit reached: only the first 10,000 of 15000 seller "
                                                "listings are accessible."},
                      {"processed", 0}, {"reason", "inventory_page_limit"}}.dump()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Pages without listings; the counts come from the pagination.
    FakeDiscogs discogs(json{{"sellers", {{"shop", {{"generate", {{"pages", c.pages}, {"per_page", 0}}},
                                                    {"total_items", c.pages * 100}}}}}});
    // No page holds a listing, so there is nothing to look up and the unresolvable address does no
    // harm.
    SellerSearchInputs in = inputs("shop", "https://catalog.invalid");
    in.start_page = c.start;
    SellerRun run = run_seller(discogs, in);
    EXPECT_EQ(inventory_pages(discogs), c.asked);
    EXPECT_EQ(run.events.back(), c.last);
  }
  // Both sides of the limit: 100 and 101 pages each cost 100 requests, and only the reason at the
  // end differs, because with 101 one page stays out of reach. The status still reports the real
  // total of 101.
  for (int pages : {100, 101}) {
    SCOPED_TRACE(pages);
    FakeDiscogs discogs(json{{"sellers", {{"shop", {{"generate", {{"pages", pages}, {"per_page", 0}}},
                                                    {"total_items", pages * 100}}}}}});
    SellerRun run = run_seller(discogs, inputs("shop", "https://catalog.invalid"));
    EXPECT_EQ(discogs.requests().size(), 100u);
    // The last event is done, so the one before it is the closing status of page 100.
    EXPECT_EQ(run.events[run.events.size() - 2], status(100, pages, pages * 100, 0, 0, true));
    const json& end = run.payloads.back();
    EXPECT_EQ(end["reason"], pages == 100 ? "end_pages" : "inventory_page_limit");
  }
}

TEST(SellerInventorySearch, RetriesAPageAfterAWaitAndStopsOnRefusals) {
  const std::string retry_503 =
      "Pagina 2: Discogs respondio con 503. Se volvera a intentar automaticamente. Reintento 1 automatico en 15 "
      "segundos...";
  json seller = {{"pages", {{1}, {2}, {3}}}};
  FakeCatalogService service(json::object());  // knows no release: rows from the listings alone
  {
    SCOPED_TRACE("a server error: the page again after 15 seconds");
    // The six failures use up the six attempts a single page fetch makes on its own. Only then
    // does the search report the error, wait 15 seconds and ask again, which gives page 2 seven
    // times in the list of requests.
    FakeDiscogs discogs(json{{"sellers", {{"shop", seller}}},
                             {"rules", {{{"path", "/users/shop/inventory"}, {"query", {{"page", "2"}}}, {"times", 6},
                                         {"status", 503}}}}});
    SellerRun run = run_seller(discogs, inputs("shop", service.base()));
    ASSERT_GE(run.payloads.size(), 4u) << ::testing::PrintToString(run.events);
    // Index 3 follows the opening status, the item and the closing status of page 1.
    EXPECT_EQ(run.payloads[3]["message"], retry_503);
    EXPECT_EQ(run.payloads.back()["reason"], "end_pages");
    EXPECT_EQ(inventory_pages(discogs), (std::vector<std::string>{"1", "2", "2", "2", "2", "2", "2", "2", "3"}));
    // The attempts inside one fetch have pauses of their own, so only those of 15 seconds are
    // counted.
    EXPECT_EQ(std::count(run.pauses.begin(), run.pauses.end(), Millis(15'000)), 1);
  }
  {
    SCOPED_TRACE("a cancel during the wait ends the search");
    FakeDiscogs discogs(json{{"sellers", {{"shop", seller}}},
                             {"rules", {{{"path", "/users/shop/inventory"}, {"query", {{"page", "2"}}},
                                         {"status", 503}}}}});
    // Shorter pauses return true and let the fetch go on. At the 15 second wait the flag is set
    // and false says the pause was cut short. The search must then end as cancelled, keeping its
    // counts, and not as an error.
    SellerRun run = run_seller(discogs, inputs("shop", service.base()),
                               [](Millis d, std::atomic<bool>* flag) {
                                 if (d != Millis(15'000)) return true;
                                 flag->store(true);
                                 return false;
                               });
    EXPECT_EQ(run.events.back(), done(1, 1, "cancelled"));
    EXPECT_EQ(inventory_pages(discogs).size(), 7u);  // page 1, then page 2 with its own six attempts
  }
  {
    SCOPED_TRACE("a body that does not parse is retried, even when its parser message holds 404");
    // 403 spaces put the "x" at column 404, so the parser's message contains that number. Looking
    // for "404" in the error text would take this body for a missing page or seller.
    FakeDiscogs discogs(json{{"sellers", {{"shop", seller}}},
                             {"rules", {{{"path", "/users/shop/inventory"}, {"query", {{"page", "2"}}}, {"times", 1},
                                         {"status", 200}, {"body", std::string(403, ' ') + "x"}}}}});
    SellerRun run = run_seller(discogs, inputs("shop", service.base()));
    ASSERT_GE(run.payloads.size(), 4u);
    EXPECT_NE(run.payloads[3]["message"].get<std::string>().find("column 404"), std::string::npos);
    EXPECT_EQ(run.payloads.back()["reason"], "end_pages");
  }
  {
    SCOPED_TRACE("the same body on page 1 is no missing seller");
    // A failure on page 1 ends the search at once: the single event is the error, with no status
    // and no retry message before it.
    FakeDiscogs discogs(json{{"sellers", {{"shop", seller}}},
                             {"rules", {{{"path", "/users/shop/inventory"}, {"status", 200},
                                         {"body", std::string(403, ' ') + "x"}}}}});
    SellerRun run = run_seller(discogs, inputs("shop", service.base()));
    ASSERT_EQ(run.payloads.size(), 1u);
    EXPECT_EQ(run.payloads[0]["message"].get<std::string>().find("No se encontro"), std::string::npos);
    EXPECT_NE(run.payloads[0]["message"].get<std::string>().find("column 404"), std::string::npos);
  }
  // Refusals by status are final. A 404 here must not turn into the message about an unknown
  // seller, which belongs to page 1: the seller was already found.
  const struct {
    int status;
    int page;
    std::string message;
  } refusals[] = {
      {401, 2, "No se pudo descargar la pagina 2 del vendedor: Token de Discogs invalido o no autorizado (401)."},
      {404, 3, "No se pudo descargar la pagina 3 del vendedor: Discogs devolvio un error inesperado: HTTP status "
               "client error (404 Not Found) for url ("},
      {400, 2, "No se pudo descargar la pagina 2 del vendedor: Discogs devolvio un error inesperado: HTTP status "
               "client error (400 Bad Request) for url ("},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.status);
    FakeDiscogs discogs(json{{"sellers", {{"shop", seller}}},
                             {"rules", {{{"path", "/users/shop/inventory"}, {"query", {{"page", std::to_string(r.page)}}},
                                         {"status", r.status}}}}});
    SellerRun run = run_seller(discogs, inputs("shop", service.base()));
    EXPECT_EQ(run.payloads.back()["reason"], "error");
    // Only the start is compared, because two of the messages go on with the fake's URL.
    EXPECT_EQ(run.payloads.back()["message"].get<std::string>().rfind(r.message, 0), 0u)
        << run.payloads.back()["message"];
    // The items of the pages before stay sent.
    EXPECT_EQ(run.events[1], "item 1 listing Release 1");
    // One request per page up to the refused one: a 404 on page 3 leaves exactly 3, so nothing was
    // tried twice.
    EXPECT_EQ(inventory_pages(discogs).size(), static_cast<size_t>(r.page));
  }
  {
    SCOPED_TRACE("a page that keeps failing ends the search after a bounded number of retries");
    FakeDiscogs discogs(json{{"sellers", {{"shop", seller}}},
                             {"rules", {{{"path", "/users/shop/inventory"}, {"query", {{"page", "2"}}},
                                         {"status", 502}}}}});
    SellerRun run = run_seller(discogs, inputs("shop", service.base()));
    // The text holds the number 5 while the pause count below uses kSellerPageRetries, so changing
    // the constant means changing this message too.
    EXPECT_EQ(run.events.back(),
              error_end("No se pudo descargar la pagina 2 del vendedor: Discogs respondio con 502. Se volvera a "
                        "intentar automaticamente. (tras 5 reintentos)"));
    EXPECT_EQ(std::count(run.pauses.begin(), run.pauses.end(), Millis(15'000)), kSellerPageRetries);
  }
}

TEST(SellerInventorySearch, FiltersAndTheResultCap) {
  FakeDiscogs discogs(json{{"sellers", {{"shop", {{"pages", {{1, 2, 3, 4, 5}}}}}}}});
  json releases = json::object();
  for (int id : {1, 2, 3, 4, 5}) releases[std::to_string(id)] = service_record(id, 1980 + id);
  FakeCatalogService service(json{{"releases", releases}});
  {
    SCOPED_TRACE("price bounds use each listing's own price; a release that fails still counts");
    SellerSearchInputs in = inputs("shop", service.base());
    // The bound is inclusive: the listing at 13 stays, those at 14 and 15 go. That leaves 3 found
    // while processed still reaches 5.
    in.filters.precio_maximo = 13;  // prices are 11..15
    SellerRun run = run_seller(discogs, in);
    EXPECT_EQ(run.events, (std::vector<std::string>{status(1, 1, 5, 0, 0), "item 1 catalog Cat 1",
                                                    "item 2 catalog Cat 2", "item 3 catalog Cat 3",
                                                    status(1, 1, 5, 3, 5, true), done(3, 5, "end_pages")}));
  }
  {
    SCOPED_TRACE("the third item ends the search at the cap");
    SellerSearchInputs in = inputs("shop", service.base());
    // The cap stops the walk in the middle of the page: listings 4 and 5 are not processed, and no
    // closing status is sent, so there are 5 events: status, three items and done.
    in.filters.tope_resultados = 3;
    SellerRun run = run_seller(discogs, in);
    EXPECT_EQ(run.events.back(), done(3, 3, "tope_resultados"));
    EXPECT_EQ(run.events.size(), 5u);
  }
}

TEST(SellerInventorySearch, EnrichmentFailuresEndTheSearch) {
  FakeDiscogs discogs(json{{"sellers", {{"shop", {{"pages", {{1}}}}}}}});
  {
    SCOPED_TRACE("the service refuses the session");
    // The opening status goes out before the lookup, so it precedes the error. A refused lookup
    // ends the search; the rows do not fall back to the listings as they do for releases the
    // service does not know.
    FakeCatalogService service(json{{"rules", {{{"path", "/catalog/releases/by-ids"}, {"status", 401}}}}});
    SellerRun run = run_seller(discogs, inputs("shop", service.base()));
    EXPECT_EQ(run.events, (std::vector<std::string>{status(1, 1, 1, 0, 0),
                                                    error_end("El catalogo no pudo enriquecer el inventario (HTTP 401).")}));
  }
  {
    SCOPED_TRACE("no local catalogue and no service address");
    // Only the fixed beginning is checked; what follows describes the cause.
    SellerRun run = run_seller(discogs, inputs("shop", ""));
    EXPECT_EQ(run.payloads.back()["message"].get<std::string>().rfind(
                  "No se pudo consultar el catalogo para el vendedor: ", 0),
              0u);
  }
  {
    SCOPED_TRACE("the settings' address replaces the interface's");
    FakeCatalogService service(json{{"releases", {{"1", service_record(1)}}}});
    // The address from the interface cannot resolve, so a catalogue row proves that the one in
    // outside was used.
    SellerSearchInputs in = inputs("shop", "https://catalog.invalid");
    in.outside.catalog_service_url = service.base();
    SellerRun run = run_seller(discogs, in);
    EXPECT_EQ(run.events[1], "item 1 catalog Cat 1");
  }
}

TEST(SellerInventorySearch, LocalCatalogueFirstAndTheServiceForAFailedPage) {
  TOVENAL_NEED_PG();
  // Release 90001's stored rating does not read, so page 2's statement fails as a whole.
  FakeDiscogs discogs(json{{"sellers", {{"shop", {{"pages", {{1, 3}, {90001}, {19, 999}}}}}}}});
  // The service knows 90001 only. Catalogue rows on pages 1 and 3 must therefore come from the
  // local catalogue.
  FakeCatalogService service(json{{"releases", {{"90001", service_record(90001)}}}});
  SellerSearchInputs in = inputs("shop", service.base());
  in.catalog_dsn = platform::Secret(test_support::test_dsn());
  SellerRun run = run_seller(discogs, in);
  std::vector<std::string> items;
  for (const auto& e : run.events)
    if (e.rfind("item", 0) == 0) items.push_back(e);
  // Page 3 is read locally again, so one failed statement does not switch the local catalogue off.
  // Release 999 is missing there and becomes a listing row without a question to the service, as
  // the next check shows.
  EXPECT_EQ(items, (std::vector<std::string>{"item 1 catalog Kind of Blue", "item 2 catalog Kind of Blue",
                                             "item 3 catalog Cat 90001", "item 4 catalog Cats",
                                             "item 5 listing Release 999"}));
  EXPECT_EQ(asked_ids(service), (std::vector<json>{json{90001}}));
  // The local failure is said once, in a status of page 2.
  int said = 0;
  // Finds the message by the catalogue's name in its text. A second one on page 3, or one tied to
  // another page, would break the checks.
  for (const auto& p : run.payloads)
    if (p.contains("message") && p["message"].get<std::string>().find("discogs_catalog") != std::string::npos) {
      ++said;
      EXPECT_EQ(p["page"], 2);
    }
  EXPECT_EQ(said, 1);
  // Integer columns of the catalogue in their own widths (int4 master and want, smallint year).
  const json& card = run.payloads[1]["card"];
  EXPECT_EQ(card["year"], 1959);
  EXPECT_EQ(card["want"], 3000);
  EXPECT_EQ(card["version_count"], 3);
  EXPECT_EQ(card["rating"], 4.25);
  EXPECT_EQ(run.payloads.back()["reason"], "end_pages");
}

TEST(SellerInventorySearch, AnUnreachableLocalCatalogueIsSaidOnce) {
  FakeDiscogs discogs(json{{"sellers", {{"shop", {{"pages", {{1}, {2}}}}}}}});
  FakeCatalogService service(json{{"releases", {{"1", service_record(1)}, {"2", service_record(2)}}}});
  SellerSearchInputs in = inputs("shop", service.base());
  // The address of the local catalogue is given but nothing listens there. That is no error for
  // the search: it says so in the event after the opening status, and both pages are then looked
  // up at the service.
  in.catalog_dsn =
      platform::Secret("host=127.0.0.1 port=" + std::to_string(test_support::closed_port()) + " connect_timeout=2");
  SellerRun run = run_seller(discogs, in);
  ASSERT_GE(run.payloads.size(), 2u);
  EXPECT_EQ(run.payloads[1]["message"],
            "No se pudo conectar con discogs_catalog; el inventario se completa con el catalogo remoto.");
  EXPECT_EQ(asked_ids(service), (std::vector<json>{json{1}, json{2}}));
  EXPECT_EQ(run.payloads.back()["reason"], "end_pages");
}

}  // namespace
