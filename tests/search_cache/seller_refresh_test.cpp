/*
 * Checks how a seller refresh is begun, checkpointed, completed and deleted, with its progress
 * held in a job row and the listings seen so far in a second table that depends on it. Beginning
 * either answers the stored progress or replaces the job with a new one at page 1, and a
 * checkpoint moves an existing job forward. The tests call these operations and then read both
 * tables with plain SQL, because a state that looks right could still hide leftover rows.
 * Temporary triggers make a single write fail, to show that the operation around it is undone as a
 * whole.
 */
#include <gmock/gmock.h>

#include "cache_fixture.hpp"
#include "search_cache/commands.hpp"

namespace tovenal_test {
namespace {

class SellerRefreshTest : public CacheTest {
 protected:
  // A failure is recorded without ending the test, and the default state returned then makes the
  // comparisons that follow fail too.
  sc::SellerRefreshState begin(const std::string& started_at, const std::string& user = "u1",
                               const std::string& seller = "shop") {
    auto r = sc::begin_or_resume_seller_refresh(user, seller, started_at, cache());
    EXPECT_TRUE(r) << r.error();
    return r ? *r : sc::SellerRefreshState{};
  }
  void checkpoint(int64_t next, int64_t total, std::vector<int64_t> ids, const std::string& user = "u1") {
    auto r = sc::checkpoint_seller_refresh(user, "shop", next, total, ids, cache());
    // A fatal assertion in a helper returns only from the helper; the calling test runs on.
    ASSERT_TRUE(r) << r.error();
  }
  // Gives n consecutive ids: range(1000, 250) is 1000 to 1249.
  static std::vector<int64_t> range(int64_t from, int64_t n) {
    std::vector<int64_t> v;
    for (int64_t i = 0; i < n; ++i) v.push_back(from + i);
    return v;
  }
};

TEST_F(SellerRefreshTest, FirstBeginStartsAtPageOne) {
  auto s = begin("2024-05-01T10:00:00Z");
  // Comparing the whole text fixes the names and the order of the members as well as the values.
  // The total stays 0 until a checkpoint brings one.
  EXPECT_EQ(sc::write_seller_refresh_state_json(s),
            R"({"sellerUsername":"shop","nextPage":1,"totalPages":0,"seenCount":0,"startedAt":"2024-05-01T10:00:00Z"})");
}

TEST_F(SellerRefreshTest, BeginAfterACheckpointResumesWithTheFirstStartTime) {
  begin("first");
  checkpoint(7, 40, range(1000, 250));
  auto s = begin("second");
  EXPECT_EQ(s.nextPage, 7);
  EXPECT_EQ(s.totalPages, 40);
  EXPECT_EQ(s.seenCount, 250);
  EXPECT_EQ(s.startedAt, "first");
}

TEST_F(SellerRefreshTest, ResumeRule) {
  struct Case {
    const char* name;
    std::string status;
    int64_t stored_page;
    int64_t expect_page;
    bool resumed;
  };
  // Page 100 is the last one that resumes, whatever the stored total: that case resumes although
  // the total is only 9. Pages below 1 still resume, but are answered as 1.
  const Case cases[] = {
      {"running at page 100 resumes", "running", 100, 100, true},
      {"running at page 101 starts over", "running", 101, 1, false},
      {"running far past the end starts over", "running", 5000, 1, false},
      {"completed starts over", "completed", 5, 1, false},
      {"a stored page of 0 is answered as 1", "running", 0, 1, true},
      {"a negative stored page is answered as 1", "running", -3, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM seller_refresh_jobs");
    begin("old");
    checkpoint(2, 9, {1, 2, 3});
    // Written directly, because a checkpoint raises low pages to 1 and so could never store 0 or
    // -3.
    sql("UPDATE seller_refresh_jobs SET status = ?1, next_page = ?2", {c.status, c.stored_page});
    auto s = begin("new");
    EXPECT_EQ(s.nextPage, c.expect_page);
    EXPECT_EQ(s.totalPages, c.resumed ? 9 : 0);
    EXPECT_EQ(s.seenCount, c.resumed ? 3 : 0);
    EXPECT_EQ(s.startedAt, c.resumed ? "old" : "new");
    EXPECT_EQ(count("SELECT COUNT(*) FROM seller_refresh_seen"), c.resumed ? 3 : 0);
    // A resume writes nothing: the stored page stays as it was.
    EXPECT_EQ(count("SELECT next_page FROM seller_refresh_jobs"), c.resumed ? c.stored_page : 1);
  }
}

TEST_F(SellerRefreshTest, CompleteThenBeginForgetsTheSeenListings) {
  begin("old");
  checkpoint(4, 10, {5, 6});
  // A fixed clock makes the time written by the completion predictable.
  set_time(42);
  ASSERT_TRUE(sc::complete_seller_refresh("u1", "shop", cache()));
  EXPECT_EQ(text("SELECT status || ' ' || updated_at FROM seller_refresh_jobs"), "completed 42");
  auto s = begin("new");
  EXPECT_EQ(s.nextPage, 1);
  EXPECT_EQ(s.seenCount, 0);
  EXPECT_EQ(s.startedAt, "new");
}

TEST_F(SellerRefreshTest, CheckpointCountsRepeatedIdsOnceAndRaisesLowPages) {
  begin("t");
  // Ids 1, 1, 2 and then 2, 3 leave three rows. Unlike the resume rule, which only answers a low
  // page as 1, a checkpoint stores the raised page: both 0 and -9 become 1.
  checkpoint(0, 3, {1, 1, 2});
  checkpoint(-9, 3, {2, 3});
  EXPECT_EQ(count("SELECT COUNT(*) FROM seller_refresh_seen"), 3);
  EXPECT_EQ(count("SELECT next_page FROM seller_refresh_jobs"), 1);
}

TEST_F(SellerRefreshTest, CheckpointReopensACompletedJob) {
  begin("t");
  ASSERT_TRUE(sc::complete_seller_refresh("u1", "shop", cache()));
  // Even with no ids the checkpoint updates the job, so the next begin resumes at page 3 and does
  // not start over.
  checkpoint(3, 5, {});
  EXPECT_EQ(text("SELECT status FROM seller_refresh_jobs"), "running");
  EXPECT_EQ(begin("later").nextPage, 3);
}

TEST_F(SellerRefreshTest, CheckpointWithoutAJob) {
  // A seen listing needs its job row, so an id without a job breaks the foreign key. With no ids
  // there is nothing to insert, and updating a job that does not exist is no error.
  auto with_ids = sc::checkpoint_seller_refresh("u1", "shop", 2, 5, {1}, cache());
  ASSERT_FALSE(with_ids);
  EXPECT_EQ(with_ids.error(), "FOREIGN KEY constraint failed");
  EXPECT_TRUE(sc::checkpoint_seller_refresh("u1", "shop", 2, 5, {}, cache()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM seller_refresh_jobs"), 0);
}

TEST_F(SellerRefreshTest, AFailedCheckpointStoresNothing) {
  begin("t");
  checkpoint(2, 5, {1});
  // Only the update of the job is refused. Ids 2 and 3 must not stay behind without it, or the
  // seen count would run ahead of the stored page.
  sql("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON seller_refresh_jobs BEGIN SELECT RAISE(ABORT, 'no update'); END");
  auto r = sc::checkpoint_seller_refresh("u1", "shop", 3, 5, {2, 3}, cache());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no update");
  EXPECT_EQ(count("SELECT COUNT(*) FROM seller_refresh_seen"), 1);
  EXPECT_EQ(count("SELECT next_page FROM seller_refresh_jobs"), 2);
}

TEST_F(SellerRefreshTest, AFailedStartOverKeepsTheOldJob) {
  begin("old");
  checkpoint(4, 10, {5, 6});
  ASSERT_TRUE(sc::complete_seller_refresh("u1", "shop", cache()));
  // Set up after the first begin, which needs the insert itself. Starting over has to insert a new
  // job, and when that fails the old job and its two listings must still be there.
  sql("CREATE TEMP TRIGGER refuse BEFORE INSERT ON seller_refresh_jobs BEGIN SELECT RAISE(ABORT, 'no insert'); END");
  auto r = sc::begin_or_resume_seller_refresh("u1", "shop", "new", cache());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no insert");
  EXPECT_EQ(count("SELECT COUNT(*) FROM seller_refresh_seen"), 2);
  EXPECT_EQ(text("SELECT started_at FROM seller_refresh_jobs"), "old");
}

TEST_F(SellerRefreshTest, JobsAreKeptPerUserAndSeller) {
  begin("a", "u1", "shop");
  checkpoint(5, 9, {1, 2});
  auto other_user = begin("b", "u2", "shop");
  auto other_seller = begin("c", "u1", "store");
  EXPECT_EQ(other_user.nextPage, 1);
  EXPECT_EQ(other_user.seenCount, 0);
  EXPECT_EQ(other_seller.seenCount, 0);
  // Both calls name the same seller under another user. The second finds its job already deleted,
  // and neither may touch the progress of u1, still at page 5 with two listings.
  ASSERT_TRUE(sc::delete_seller_refresh_cache("u2", "shop", cache()));
  ASSERT_TRUE(sc::complete_seller_refresh("u2", "shop", cache()));
  auto mine = begin("z", "u1", "shop");
  EXPECT_EQ(mine.nextPage, 5);
  EXPECT_EQ(mine.seenCount, 2);
}

TEST_F(SellerRefreshTest, DeleteTakesTheSeenListingsAndUnknownJobsAreNoError) {
  begin("t");
  checkpoint(2, 2, {1, 2});
  ASSERT_TRUE(sc::delete_seller_refresh_cache("u1", "shop", cache()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM seller_refresh_seen"), 0);
  EXPECT_TRUE(sc::delete_seller_refresh_cache("u1", "shop", cache()));
  EXPECT_TRUE(sc::complete_seller_refresh("u1", "nobody", cache()));
}

}  // namespace
}  // namespace tovenal_test
