// The by-ids endpoint of the catalogue service against its fake: the request, the reply's
// readings and failures, and where the session token may go.
#include "sources/catalog_releases_by_ids.hpp"

#include <gtest/gtest.h>

#include "support/catalog_service_fake.hpp"
#include "support/discogs_fake.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::sources;
using test_support::FakeCatalogService;

namespace {

// Builds a record with every field filled in. A case that wants an unreadable record has to leave
// fields out, as bad_item does with its lone release_id, which fails at the missing title.
json record(int64_t id, const std::string& title) {
  return {{"release_id", id}, {"title", title},      {"artist", "A"},        {"country", "UK"},
          {"thumb", ""},      {"uri", ""},           {"version_count", 1},   {"has_youtube", false},
          {"is_not_on_label", false}, {"genres", json::array()}, {"styles", json::array()},
          {"formats", json::array()}};
}

// Makes a new client for each call, so no connection or header carries over between fetches. The
// default token is the one the header checks expect after "Bearer ".
Result<records::CatalogReleaseMap> fetch(const std::string& base, const std::vector<int64_t>& ids,
                                         const std::string& token = "session") {
  auto client = net::make_http_client();
  EXPECT_TRUE(client);
  return fetch_catalog_releases_by_ids(*client, base, token, ids);
}

TEST(CatalogReleasesByIds, AsksOnceForTheIdsInOrder) {
  FakeCatalogService service(json{{"releases", {{"7", record(7, "seven")}, {"3", record(3, "three")}}}});
  // The blanks around the base and its trailing slashes must go before the path is joined on, or
  // raw_path would not be exactly /catalog/releases/by-ids.
  auto map = fetch("  " + service.base() + "///  ", {7, 3, 7, 99});
  ASSERT_TRUE(map) << map.error();
  // Four ids are asked for, but 7 appears twice and fills one key, and 99 has no record in the
  // fake, which leaves two entries. An unknown id is simply absent and is no error.
  EXPECT_EQ(map->size(), 2u);
  EXPECT_EQ(map->at(7).title, "seven");
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["raw_path"], "/catalog/releases/by-ids");
  // The raw body text is compared, so the ids must go out as given: same order, repeated 7 kept,
  // unknown 99 included.
  EXPECT_EQ(requests[0]["body"], R"({"release_ids":[7,3,7,99]})");
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer session");

  // The fake still counts the request of the first fetch, so a total of 1 below means that this
  // call added none.
  auto none = fetch(service.base(), {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(service.requests().size(), 1u);  // no request for no ids
}

TEST(CatalogReleasesByIds, Replies) {
  json twice = {{"items", {record(7, "first"), record(7, "later")}}};
  // The first record is good and the second lacks its title. The whole reply has to fail instead
  // of giving a map with only record 1.
  json bad_item = {{"items", {record(1, "ok"), {{"release_id", 2}}}}};
  // The reply over the cap is valid JSON whose padding alone is as long as kReleasesByIdsBodyCap,
  // so the characters around it push it over and only its size can make it fail.
  const struct {
    const char* name;
    json rule;
    std::string outcome;  // "ok <title of 7>" or the start of the error
  } cases[] = {
      {"a later record wins", {{"status", 200}, {"body", twice}}, "ok later"},
      {"an empty list", {{"status", 200}, {"body", {{"items", json::array()}}}}, "ok"},
      {"no items list", {{"status", 200}, {"body", json::object()}},
       "El catalogo devolvio datos de vendedor invalidos: "},
      {"a record that does not read", {{"status", 200}, {"body", bad_item}},
       "El catalogo devolvio datos de vendedor invalidos: missing field `title`"},
      {"a refused session", {{"status", 401}}, "El catalogo no pudo enriquecer el inventario (HTTP 401)."},
      {"a server error", {{"status", 503}}, "El catalogo no pudo enriquecer el inventario (HTTP 503)."},
      {"a body that is not JSON", {{"status", 200}, {"body", "<html>"}}, "[json.exception.parse_error"},
      {"no reply", {{"close", true}}, "No se pudo consultar el catalogo para el vendedor: error sending request"},
      {"a reply over the batch cap",
       {{"status", 200}, {"body", R"({"items":[],"pad":")" + std::string(kReleasesByIdsBodyCap, 'x') + "\"}"}},
       "No se pudo consultar el catalogo para el vendedor: la respuesta supera el limite de 4 MiB"},
      // A service that echoes the request's header into a record: the token is not quoted back.
      {"a record field holding the token",
       {{"status", 200}, {"body", {{"items", {{{"release_id", "Bearer session"}}}}}}},
       "El catalogo devolvio datos de vendedor invalidos: invalid type: string \"Bearer ***\", expected i64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json rule = c.rule;
    // The path is the same for every case, so it is added here and the table holds only what the
    // fake replies.
    rule["path"] = "/catalog/releases/by-ids";
    FakeCatalogService service(json{{"rules", {rule}}});
    auto map = fetch(service.base(), {7});
    // Folds both results into one text for the table: a map that holds 7 gives "ok later", a map
    // without it gives "ok", and a failure gives its message.
    std::string got = map ? "ok" + (map->count(7) ? " " + map->at(7).title : "") : map.error();
    EXPECT_EQ(got.rfind(c.outcome, 0), 0u) << got;
  }
}

TEST(CatalogReleasesByIds, WhereTheTokenMayGo) {
  FakeCatalogService service(json{{"releases", {{"1", record(1, "one")}}}});
  const std::string port = std::to_string(service.port);
  const struct {
    std::string base;
    std::string token;
    bool sent;
  } cases[] = {
      {"http://127.0.0.1:" + port, "session", true},
      {"http://localhost:" + port, "session", true},
      {"", "session", false},
      {"127.0.0.1:" + port, "session", false},          // no scheme: never guessed as http
      {"ftp://127.0.0.1:" + port, "session", false},
      {"http://catalog.example:" + port, "session", false},  // clear text only on loopback
      {"http://127.0.0.1:" + port, "s\r\nX-Injected: 1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    // One fake serves all cases and its request list keeps growing, so each case compares against
    // the count from just before its own call.
    size_t before = service.requests().size();
    auto map = fetch(c.base, {1}, c.token);
    EXPECT_EQ(map.ok(), c.sent) << (map ? "" : map.error());
    if (!c.sent) {
      EXPECT_EQ(map.error().rfind("No se pudo consultar el catalogo para el vendedor: ", 0), 0u) << map.error();
      // The error for a refused token must not repeat any of the token's text.
      EXPECT_EQ(map.error().find("X-Injected"), std::string::npos);
    }
    EXPECT_EQ(service.requests().size(), before + (c.sent ? 1 : 0));
  }
}

TEST(CatalogReleasesByIds, TheTokenDoesNotFollowARedirectToAnotherHost) {
  FakeCatalogService service(json{{"releases", {{"1", record(1, "one")}}}});
  const std::string other = "http://localhost:" + std::to_string(service.port) + "/catalog/releases/by-ids";
  // A 307 keeps the method and the body, so the second request is again a POST with the ids. The
  // rule applies once, which lets that second request reach the fake's normal answer.
  service.set_control(json{{{"path", "/catalog/releases/by-ids"}, {"times", 1}, {"status", 307},
                            {"headers", {{"Location", other}}}}});
  auto map = fetch("http://127.0.0.1:" + std::to_string(service.port), {1});
  ASSERT_TRUE(map) << map.error();
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer session");
  EXPECT_FALSE(requests[1]["headers"].contains("authorization"));
}

}  // namespace
