// The seller inventory search and the re-check of saved listings through the whole program:
// the token in the real secret store, the commands over the line protocol, the fakes behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "records/search_filters.hpp"
#include "support/catalog_service_fake.hpp"
#include "support/discogs_fake.hpp"
#include "support/filters.hpp"
#include "support/headless.hpp"

using namespace tovenal_desktop_lib;
using test_support::FakeCatalogService;
using test_support::FakeDiscogs;
using test_support::filters_arg;
using test_support::HeadlessProgram;
using test_support::years;

namespace {

// Members initialise in declaration order, so dir has to stay above program: the environment
// handed to program is built from it.
struct Program {
  std::string dir = test_support::make_temp_dir("tovenal-seller-e2e");
  HeadlessProgram program;
  int next_id = 1;

  Program(const FakeDiscogs& discogs, const FakeCatalogService& service)
      : program({"TOVENAL_DISCOGS_API_URL=" + discogs.base(), "TOVENAL_CATALOG_SERVICE_URL=" + service.base(),
                 "TOVENAL_TEST_PAUSE_LOG=" + dir + "/pauses", "XDG_DATA_HOME=" + dir + "/data"}) {}
  ~Program() { std::filesystem::remove_all(dir); }

  // Takes a fresh id for the request and waits for the reply with that id, so 1, 2, 3 and so on
  // pair answers with commands. Rows of a search do not come back here; they gather in
  // program.events.
  json call(const std::string& cmd, const json& args) {
    int id = next_id++;
    program.send(cmd, args, id);
    return program.reply(id);
  }

  // The search's events: "item <idx> <kind> <title>" or the kind and the payload text.
  std::vector<std::string> stream(const std::string& search_id) {
    // program.events holds the lines of every search run so far, so they are narrowed to one
    // search_id. The outer payload is the envelope (search_id, event), the inner one the event's
    // own data.
    std::vector<std::string> out;
    for (const auto& line : program.events) {
      const json& e = line["payload"];
      if (e["search_id"] != search_id) continue;
      const json& p = e["payload"];
      if (e["event"] != "item") {
        out.push_back(e["event"].get<std::string>() + " " + p.dump());
        continue;
      }
      const json& card = p["card"];
      // unchanged is asked first, so a held listing reads "known" whatever its version_count.
      // Otherwise a null version_count means the row was built from the listing alone. Both keys
      // must be in the card, since operator[] on a const json adds nothing.
      std::string kind = card["unchanged"] == true ? "known" : card["version_count"].is_null() ? "listing" : "catalog";
      out.push_back("item " + p["idx"].dump() + " " + kind + " " + card["title"].get<std::string>());
    }
    return out;
  }
};

// The catalogue address sits under the reserved .invalid domain and cannot resolve, so a lookup at
// the service works only when the address from the program's environment takes its place.
json seller_args(const json& known, int64_t start_page) {
  return {{"filters", filters_arg(years(0, 9999))}, {"userId", "seller-user"}, {"sellerUsername", "shop"},
          {"fetchVersionCount", false}, {"knownListingIds", known}, {"startPage", start_page},
          {"catalogApiUrl", "https://catalog.invalid"}, {"authToken", "session"}};
}

TEST(SellerHeadless, InventoryWithRefreshProgressAndARecheck) {
  // Release 1 is in the test catalogue too, under the same title, so the rows read the same
  // whether or not a local catalogue is stored in this keyring.
  json kind_of_blue = {{"release_id", 1}, {"title", "Kind of Blue"}, {"artist", "Davis, Miles"}, {"country", "US"},
                       {"thumb", ""}, {"uri", ""}, {"version_count", 3}, {"has_youtube", true},
                       {"is_not_on_label", false}, {"genres", {"Jazz"}}, {"styles", {"Modal"}},
                       {"formats", {"Vinyl"}}, {"year", 1959}};
  // Three listings over two pages. Only release 1 is known to the service below, so 424201 and
  // 424202 have to come out as rows made from the listing.
  FakeDiscogs discogs(json{{"sellers", {{"shop", {{"pages", {{1, 424201}, {424202}}}}}}}});
  FakeCatalogService service(json{{"releases", {{"1", kind_of_blue}}}});
  Program p(discogs, service);
  // Has to come before the searches: their arguments carry only the userId, and the token is found
  // through it. The header check at the end of the test shows it arrived.
  ASSERT_TRUE(p.call("save_discogs_token", {{"userId", "seller-user"}, {"token", "seller-token"}}).contains("ok"));

  json refresh = p.call("begin_or_resume_seller_refresh",
                        {{"userId", "seller-user"}, {"sellerUsername", "shop"}, {"startedAt", "1"}});
  EXPECT_EQ(refresh["ok"]["nextPage"], 1);
  json started = p.call("start_seller_inventory_search", seller_args(json::array(), 1));
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  // The reply gives only the search id. The rows follow as events, so until_done must return
  // before the stream is read.
  std::string id = started["ok"];
  EXPECT_EQ(id.rfind("seller-search-", 0), 0u);
  p.program.until_done(id);
  auto stream = p.stream(id);
  // Seven events: the opening status, two items and the closing status of page 1, one item and the
  // closing status of page 2, then done. That is why indexes 3 and 5 are skipped below.
  ASSERT_EQ(stream.size(), 7u) << ::testing::PrintToString(stream);
  EXPECT_EQ(stream[1], "item 1 catalog Kind of Blue");
  EXPECT_EQ(stream[2], "item 2 listing Release 424201");
  EXPECT_EQ(stream[4], "item 3 listing Release 424202");
  // Compared as text, which works because the json object dumps its keys in alphabetical order,
  // whatever order they were set in.
  EXPECT_EQ(stream[6], R"(done {"found":3,"processed":3,"reason":"end_pages"})");

  // A later run from page 2 with the listings held: they come back unchanged.
  json again = p.call("start_seller_inventory_search", seller_args(json{100001, 524202}, 2));
  ASSERT_TRUE(again.contains("ok")) << again.dump();
  p.program.until_done(again["ok"]);
  auto resumed = p.stream(again["ok"]);
  // The opening status already names page 2 but carries the totals, which came from asking page 1
  // first. The counts start again at 0 because they belong to this run.
  EXPECT_EQ(resumed.front(), R"(status {"found":0,"page":2,"processed":0,"total_items":3,"total_pages":2})");
  // The held ids are 100000 plus the release id: 524202 is the listing of release 424202, the only
  // one on page 2. A known card has an empty title, hence the trailing space.
  EXPECT_EQ(resumed[1], "item 1 known ");
  EXPECT_EQ(discogs.requests().size(), 4u);  // page 1 of each run, then page 2 of each

  json recheck = p.call("verify_saved_seller_releases",
                        {{"filters", filters_arg(years(0, 9999))}, {"userId", "seller-user"},
                         {"candidates", json::array({{{"release_id", 7}, {"listing_id", 70}, {"price", 9.5}}})}});
  ASSERT_TRUE(recheck.contains("ok")) << recheck.dump();
  std::string verify_id = recheck["ok"];
  EXPECT_EQ(verify_id.rfind("saved-seller-verify-", 0), 0u);
  p.program.until_done(verify_id);
  auto checked = p.stream(verify_id);
  ASSERT_EQ(checked.size(), 5u) << ::testing::PrintToString(checked);
  EXPECT_EQ(checked[2], "item 1 listing Release 7");  // a row from the fresh release (no version count)
  // A re-check ends with one key more than the inventory search, unchecked; 0 means the single
  // candidate was dealt with.
  EXPECT_EQ(checked[4], R"(done {"found":1,"processed":1,"reason":"end_pages","unchecked":0})");

  EXPECT_EQ(p.program.finish(), 0);
  for (const auto& r : discogs.requests()) EXPECT_EQ(r["headers"]["authorization"], "Discogs token=seller-token");
}

TEST(SellerHeadless, ArgumentsAndCredentials) {
  FakeDiscogs discogs(json::object());
  FakeCatalogService service(json::object());
  Program p(discogs, service);
  // The secret store outlives a test run, so a token left there for this user would make the next
  // calls pass the credential check. The reply is ignored because there may be nothing to delete.
  p.call("delete_discogs_token", {{"userId", "no-token-user"}});
  json args = seller_args(json::array(), 1);
  args["userId"] = "no-token-user";
  EXPECT_EQ(p.call("start_seller_inventory_search", args)["error"],
            "No hay token local de Discogs. Ve a Settings y guarda un personal access token.");
  // Even with no candidates the missing token is reported, so an empty list does not end the
  // command before the credential check.
  EXPECT_EQ(p.call("verify_saved_seller_releases",
                   {{"filters", filters_arg(years(0, 9999))}, {"userId", "no-token-user"}, {"candidates", json::array()}})["error"],
            "No hay token local de Discogs. Ve a Settings y guarda un personal access token.");

  // args still names the user without a token, yet the argument error is what comes back:
  // arguments are read before the token is looked up.
  args["knownListingIds"] = json::array({"1"});
  EXPECT_EQ(p.call("start_seller_inventory_search", args)["error"],
            "invalid args `knownListingIds` for command `start_seller_inventory_search`: invalid type: string "
            "\"1\", expected i64");
  // The first candidate has no price and draws no complaint, so price is optional. The second
  // lacks release_id, and that one element refuses the whole list.
  json bad = {{"filters", filters_arg(years(0, 9999))}, {"userId", "x"},
              {"candidates", json::array({{{"release_id", 1}, {"listing_id", 2}}, {{"listing_id", 2}}})}};
  EXPECT_EQ(p.call("verify_saved_seller_releases", bad)["error"],
            "invalid args `candidates` for command `verify_saved_seller_releases`: missing field `release_id`");
  bad["candidates"] = json::object();
  EXPECT_EQ(p.call("verify_saved_seller_releases", bad)["error"],
            "invalid args `candidates` for command `verify_saved_seller_releases`: invalid type: map, expected a "
            "sequence");
  EXPECT_EQ(p.program.finish(), 0);
  // Each refused command stopped before asking Discogs for anything.
  EXPECT_TRUE(discogs.requests().empty());
}

}  // namespace
