// Saved searches and refresh progress outlive the process: two runs of the headless program
// on the same data folder.
#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "cache_fixture.hpp"
#include "support/headless.hpp"
#include "search_cache/store.hpp"

namespace tovenal_test {
namespace {

// The temporary folder serves both as HOME and as the parent of the data folder, so the cache that
// the test opens in its own process and the one that each program run opens are the same files. A
// test must let go of its own handle before it starts the program.
class RestartTest : public ::testing::Test {
 protected:
  void SetUp() override { home_ = make_temp_folder(); }
  void TearDown() override {
    // The error code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  // Runs `tovenal --headless` with these input lines; answers the replies by their id.
  std::map<int, json> run_program(const std::vector<std::string>& lines) {
    auto run = tovenal_desktop_lib::test_support::run_headless(
        lines, {.env = {"XDG_DATA_HOME=" + home_ + "/data", "HOME=" + home_}});
    EXPECT_EQ(run.status, 0) << run.stderr_text;
    std::map<int, json> replies;
    for (const auto& line : run.lines) {
      json j = json::parse(line);
      // Lines without an integer id are dropped, and a second reply with the same id would replace
      // the first.
      if (j.contains("id") && j["id"].is_number_integer()) replies[j["id"].get<int>()] = j;
    }
    return replies;
  }
  std::string cache_folder() const { return home_ + "/data/com.tovenal.desktop"; }

  std::string home_;
};

TEST_F(RestartTest, SavedSearchesAndRefreshProgressSurviveARestart) {
  std::string first, second;
  {
    auto cache = sc::open_search_cache(cache_folder());
    // A cache held in memory would leave nothing on disk for the program to find, so going on
    // would be pointless.
    ASSERT_FALSE(cache->in_memory);
    first = *sc::create_saved_search(*cache, "u1", "discogs", "first");
    // r1 is final and r2 still pending: the count checked later is 2, while the loaded items hold
    // only r1.
    ASSERT_TRUE(sc::append_saved_search_items(*cache, first, {{"r1", true, {{"title", "A"}}}, {"r2", false, 2}}));
    ASSERT_TRUE(sc::save_resume_state(*cache, first, {{"offset", 250}}, sc::SavedStatus::Running));
    second = *sc::create_saved_search(*cache, "u1", "discogs", "second");
  }

  const std::string seller = R"("userId":"u1","sellerUsername":"shop")";
  auto run1 = run_program({
      R"({"id":1,"cmd":"set_saved_search_favorite","args":{"searchId":")" + first +
          R"(","userId":"u1","favorite":true}})",
      R"({"id":2,"cmd":"begin_or_resume_seller_refresh","args":{)" + seller + R"(,"startedAt":"run1"}})",
      R"({"id":3,"cmd":"checkpoint_seller_refresh","args":{)" + seller +
          R"(,"nextPage":7,"totalPages":40,"listingIds":[1,2,3]}})",
  });
  // A command without a result answers with a null "ok". The default "missing" keeps an error
  // reply, which has no "ok", from being taken for that null.
  EXPECT_EQ(run1[1].value("ok", json("missing")), nullptr) << run1[1];
  EXPECT_EQ(run1[3].value("ok", json("missing")), nullptr) << run1[3];

  auto run2 = run_program({
      R"({"id":1,"cmd":"list_saved_searches","args":{"userId":"u1","source":"discogs"}})",
      R"({"id":2,"cmd":"load_saved_search","args":{"searchId":")" + first + R"(","userId":"u1"}})",
      R"({"id":3,"cmd":"begin_or_resume_seller_refresh","args":{)" + seller + R"(,"startedAt":"run2"}})",
  });
  const json& list = run2[1]["ok"];
  ASSERT_TRUE(list.is_array()) << run2[1];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], first);
  EXPECT_EQ(list[0]["favorite"], true);
  EXPECT_EQ(list[0]["resultCount"], 2);
  EXPECT_EQ(list[1]["id"], second);

  const json& detail = run2[2]["ok"];
  EXPECT_EQ(detail["resumeState"], json({{"offset", 250}})) << run2[2];
  EXPECT_EQ(detail["items"], json::parse(R"([{"title":"A"}])"));

  // The start time "run1" shows that the job was resumed, not begun again with "run2". The seen
  // count of 3 comes from the listing ids 1, 2 and 3.
  EXPECT_EQ(run2[3]["ok"], json::parse(R"({"sellerUsername":"shop","nextPage":7,"totalPages":40,"seenCount":3,
                                           "startedAt":"run1"})"))
      << run2[3];
}

}  // namespace
}  // namespace tovenal_test
