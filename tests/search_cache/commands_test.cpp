/*
 * Checks the saved search commands: order of the list, counts, separation of users, deletion and
 * the JSON they produce. Tests build rows through the store calls for creating, appending, saving
 * and marking, with set_time chosen before a write whose time matters, and then read them back
 * through the commands. Direct SQL is used where a command would not show a column, or to put a
 * row into a state the test needs.
 */
#include "search_cache/commands.hpp"

#include <gmock/gmock.h>

#include "cache_fixture.hpp"
#include "search_cache/store.hpp"

namespace tovenal_test {
namespace {

using ::testing::ElementsAre;

class SavedSearchCommandsTest : public CacheTest {
 protected:
  // Leaves the clock at ms, so writes that follow carry the same time until it is set again.
  std::string create(const std::string& user, const std::string& source, int64_t ms, const std::string& label) {
    set_time(ms);
    auto r = sc::create_saved_search(cache(), user, source, label);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::string();
  }
  // A failed listing is recorded as a test failure and gives an empty vector, so the caller's
  // comparison still runs.
  std::vector<std::string> listed_labels(const std::string& user, const std::string& source) {
    auto r = sc::list_saved_searches(user, source, cache());
    EXPECT_TRUE(r) << r.error();
    std::vector<std::string> labels;
    if (r)
      for (auto& s : *r) labels.push_back(s.label);
    return labels;
  }
};

TEST_F(SavedSearchCommandsTest, ListPutsFavouritesFirstThenNewestChange) {
  create("u1", "discogs", 1000, "old-star");
  std::string b = create("u1", "discogs", 2000, "middle");
  create("u1", "discogs", 3000, "new-star");
  // "bandcamp" searches fill their own three slots; they are never listed under "discogs".
  create("u1", "bandcamp", 9000, "bandcamp");
  auto list = sc::list_saved_searches("u1", "discogs", cache());
  ASSERT_TRUE(list);
  // Stars the other two by label. Starring does not alter the change time, so they keep 3000 and
  // 1000 and "new-star" stays ahead of "old-star".
  for (auto& s : *list)
    if (s.label != "middle") {
      ASSERT_TRUE(sc::set_saved_search_favorite(s.id, "u1", true, cache()));
    }
  // A later change moves "middle" to the top of the non-favourites, not above the stars.
  set_time(8000);
  ASSERT_TRUE(sc::save_resume_state(cache(), b, json::object(), sc::SavedStatus::Running));
  // Sets the clock back to 4000. This search is created last, yet it ranks below "middle", whose
  // last change is at 8000: change time decides, not creation order.
  create("u1", "discogs", 4000, "newest-plain");
  EXPECT_THAT(listed_labels("u1", "discogs"), ElementsAre("new-star", "old-star", "middle", "newest-plain"));
}

// Both rows have the change time 1000, so time cannot order them and the one inserted later comes
// first.
TEST_F(SavedSearchCommandsTest, ListTiesWithinOneMillisecondPutTheLaterSearchFirst) {
  create("u1", "discogs", 1000, "first");
  create("u1", "discogs", 1000, "second");
  EXPECT_THAT(listed_labels("u1", "discogs"), ElementsAre("second", "first"));
}

TEST_F(SavedSearchCommandsTest, SummaryFieldsComeFromTheRow) {
  std::string id = create("u1", "bandcamp", 1234, "tags: ambient");
  ASSERT_TRUE(sc::append_saved_search_items(cache(), id, {{"a", false, 1}, {"b", true, 2}}));
  set_time(5678);
  // Saving counts the stored items, fetched or not, which gives resultCount 2, and sets updatedAt
  // to 5678. The star added afterwards leaves that time alone.
  ASSERT_TRUE(sc::save_resume_state(cache(), id, {{"page", 1}}, sc::SavedStatus::Completed));
  ASSERT_TRUE(sc::set_saved_search_favorite(id, "u1", true, cache()));
  auto list = sc::list_saved_searches("u1", "bandcamp", cache());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(sc::write_saved_search_summaries_json(*list),
            R"([{"id":")" + id +
                R"(","source":"bandcamp","label":"tags: ambient","status":"completed","resultCount":2,)"
                R"("favorite":true,"createdAt":"1234","updatedAt":"5678","fetchedCount":1,"pendingCount":1}])");
}

// A Bandcamp summary counts what its detail shows ("Ver") and what a resume would fetch, as the
// items stand, while resultCount keeps what the last save counted.
TEST_F(SavedSearchCommandsTest, BandcampCountsAreTheDetailsRowsAndThePendingReleases) {
  struct Case {
    const char* name;
    // failed counts items whose detail page gave an error. They are marked as fetched with an
    // error in their payload, so they belong to the shown rows and no longer to the pending ones.
    int fetched, pending, failed;
    bool saved_before_items;  // the resume state last counted none of them
  };
  const Case cases[] = {
      {"no releases", 0, 0, 0, false},
      {"all fetched", 3, 0, 0, false},
      {"fetched and pending", 2, 3, 0, false},
      {"failed pages are shown", 1, 1, 2, false},
      {"only pending", 0, 4, 0, false},
      {"items after the last save", 2, 2, 1, true},
  };
  int64_t t = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own user, so its list holds exactly one search and no earlier case can
    // affect it.
    std::string user = c.name;
    std::string id = create(user, "bandcamp", ++t, c.name);
    if (c.saved_before_items) {
      ASSERT_TRUE(sc::save_resume_state(cache(), id, json::object(), sc::SavedStatus::Running));
    }
    std::vector<sc::SavedSearchItem> items;
    for (int i = 0; i < c.fetched; ++i) items.push_back({"f" + std::to_string(i), true, {{"title", "F"}}});
    // Pending and failed items begin alike, as "p0", "p1" and so on. With 1 pending and 2 failed,
    // three are added, then "p1" and "p2" are marked below and only "p0" stays pending.
    for (int i = 0; i < c.pending + c.failed; ++i) items.push_back({"p" + std::to_string(i), false, {{"title", "P"}}});
    ASSERT_TRUE(sc::append_saved_search_items(cache(), id, items));
    for (int i = 0; i < c.failed; ++i) {
      ASSERT_TRUE(sc::mark_item_detail_fetched(cache(), id, "p" + std::to_string(c.pending + i),
                                               {{"title", "P"}, {"error", "HTTP 500"}}));
    }
    if (!c.saved_before_items) {
      ASSERT_TRUE(sc::save_resume_state(cache(), id, json::object(), sc::SavedStatus::Aborted));
    }

    auto list = sc::list_saved_searches(user, "bandcamp", cache());
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 1u);
    const sc::SavedSearchSummary& s = list->front();
    ASSERT_TRUE(s.counts);
    auto detail = sc::load_saved_search(id, user, cache());
    auto pending = sc::pending_detail_items(cache(), id);
    ASSERT_TRUE(detail && pending);
    // Each count is compared twice: with the rows another call really returns, and with the number
    // worked out from the case. For 1 fetched, 1 pending and 2 failed that is 3 fetched, 1 pending
    // and a resultCount of 4.
    EXPECT_EQ(s.counts->fetched, static_cast<int64_t>(detail->items.size()));
    EXPECT_EQ(s.counts->fetched, c.fetched + c.failed);
    EXPECT_EQ(s.counts->pending, static_cast<int64_t>(pending->size()));
    EXPECT_EQ(s.counts->pending, c.pending);
    // When the save came before the items it counted none, so resultCount stays 0 while the two
    // live counts already include them.
    EXPECT_EQ(s.resultCount, c.saved_before_items ? 0 : c.fetched + c.pending + c.failed);
  }
  // A Discogs search keeps no pending items to count: its summary has no counts.
  std::string d = create("u1", "discogs", ++t, "discogs");
  ASSERT_TRUE(sc::append_saved_search_items(cache(), d, {{"a", true, 1}}));
  auto list = sc::list_saved_searches("u1", "discogs", cache());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_FALSE(list->front().counts);
  // The key is left out of the JSON altogether, not written as null or zero.
  EXPECT_EQ(sc::write_saved_search_summaries_json(*list).find("fetchedCount"), std::string::npos);
}

TEST_F(SavedSearchCommandsTest, AnEmptyListForAUserWithoutSearches) {
  create("u1", "discogs", 1000, "x");
  EXPECT_TRUE(listed_labels("u2", "discogs").empty());
  // An empty list is still written as a JSON array.
  EXPECT_EQ(sc::write_saved_search_summaries_json({}), "[]");
}

TEST_F(SavedSearchCommandsTest, AnotherUsersSearchIsUntouchable) {
  std::string mine = create("u1", "discogs", 1000, "mine");
  ASSERT_TRUE(sc::append_saved_search_items(cache(), mine, {{"k", true, 1}}));
  ASSERT_TRUE(sc::mark_saved_search_failed(cache(), mine));  // no longer running

  EXPECT_TRUE(listed_labels("u2", "discogs").empty());
  auto loaded = sc::load_saved_search(mine, "u2", cache());
  auto unknown = sc::load_saved_search("no-such-id", "u2", cache());
  ASSERT_FALSE(loaded);
  ASSERT_FALSE(unknown);
  // The same text for a foreign id and an unknown one, so the reply does not tell whether the id
  // exists.
  EXPECT_EQ(loaded.error(), unknown.error());
  // Changing or deleting a search of another user matches no row and still reports success. That
  // nothing happened is checked at the end, by loading it as its owner.
  EXPECT_TRUE(sc::set_saved_search_favorite(mine, "u2", true, cache()));
  EXPECT_TRUE(sc::delete_saved_search(mine, "u2", cache()));
  // Makes the search of u1 running again, so the lookup for u2 has a running row in the table that
  // it must pass over.
  sql("UPDATE saved_searches SET status = 'running'");
  EXPECT_EQ(*sc::find_running_saved_search("u2", "discogs", cache()), std::nullopt);
  // Three creations by u2 evict none of u1's.
  for (int i = 0; i < 4; ++i) create("u2", "discogs", 2000 + i, "theirs");

  auto d = sc::load_saved_search(mine, "u1", cache());
  ASSERT_TRUE(d) << d.error();
  EXPECT_FALSE(d->favorite);
  EXPECT_EQ(d->items.size(), 1u);
}

TEST_F(SavedSearchCommandsTest, LoadAndStarLeaveTheChangeTime) {
  std::string id = create("u1", "discogs", 1000, "x");
  // Moves the clock on, so a load or star that touched updated_at would leave 7000 there and not
  // 1000.
  set_time(7000);
  ASSERT_TRUE(sc::load_saved_search(id, "u1", cache()));
  ASSERT_TRUE(sc::set_saved_search_favorite(id, "u1", true, cache()));
  EXPECT_EQ(text("SELECT updated_at FROM saved_searches WHERE id = ?1", {id}), "1000");
  EXPECT_EQ(count("SELECT favorite FROM saved_searches WHERE id = ?1", {id}), 1);
  ASSERT_TRUE(sc::set_saved_search_favorite(id, "u1", false, cache()));
  EXPECT_EQ(count("SELECT favorite FROM saved_searches WHERE id = ?1", {id}), 0);
}

TEST_F(SavedSearchCommandsTest, DeleteTakesTheItemsAndRepeatsWithoutError) {
  std::string id = create("u1", "discogs", 1000, "x");
  ASSERT_TRUE(sc::append_saved_search_items(cache(), id, {{"a", true, 1}, {"b", false, 2}}));
  ASSERT_TRUE(sc::delete_saved_search(id, "u1", cache()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_searches"), 0);
  // The items have no delete of their own in this test; they must go together with their search.
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_search_items"), 0);
  EXPECT_TRUE(sc::delete_saved_search(id, "u1", cache()));
}

TEST_F(SavedSearchCommandsTest, FindRunningAnswersTheNewestRunningOrNone) {
  std::string a = create("u1", "bandcamp", 1000, "a");
  std::string b = create("u1", "bandcamp", 2000, "b");
  std::string c = create("u1", "bandcamp", 3000, "c");
  set_time(4000);
  // "a" was created first but is now changed at 4000, later than "b" at 2000. "c" is changed at
  // 4000 too but is completed, so "a" is the answer.
  ASSERT_TRUE(sc::save_resume_state(cache(), a, json::object(), sc::SavedStatus::Running));  // newest change
  ASSERT_TRUE(sc::save_resume_state(cache(), c, json::object(), sc::SavedStatus::Completed));
  EXPECT_EQ(*sc::find_running_saved_search("u1", "bandcamp", cache()), a);
  EXPECT_EQ(*sc::find_running_saved_search("u1", "discogs", cache()), std::nullopt);

  ASSERT_TRUE(sc::save_resume_state(cache(), a, json::object(), sc::SavedStatus::Aborted));
  ASSERT_TRUE(sc::mark_saved_search_failed(cache(), b));
  // With "a" aborted, "b" failed and "c" completed, none is running. An empty optional inside a
  // successful result says so; it is not an error.
  EXPECT_EQ(*sc::find_running_saved_search("u1", "bandcamp", cache()), std::nullopt);
}

TEST_F(SavedSearchCommandsTest, DetailJsonKeepsTheRecordOrderAndParsedValues) {
  std::string id = create("u1", "discogs", 1000, "x");
  // Only the two fetched items may appear in the detail, in the order they were appended. A
  // payload can be any JSON value, so the plain number 2.5 is kept as it is, and so is the null
  // year.
  ASSERT_TRUE(sc::append_saved_search_items(cache(), id,
                                            {{"pending", false, {{"t", 0}}},
                                             {"r1", true, json::parse(R"({"title":"A","artist":"B","year":null})")},
                                             {"r2", true, 2.5}}));
  // Written as raw text with "offset" first and a space inside. The expected output has the keys
  // sorted and no space, which shows that the state is parsed and written again, not copied
  // through.
  sql(R"(UPDATE saved_searches SET resume_state = '{"offset":3, "filters":{}}', result_count = 3)");
  auto d = sc::load_saved_search(id, "u1", cache());
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(sc::write_saved_search_detail_json(*d),
            R"({"id":")" + id +
                R"(","source":"discogs","label":"x","status":"running","resumeState":{"filters":{},"offset":3},)"
                R"("resultCount":3,"favorite":false,"createdAt":"1000","updatedAt":"1000",)"
                R"("items":[{"artist":"B","title":"A","year":null},2.5]})");
}

TEST_F(SavedSearchCommandsTest, ADetailWithOnlyPendingItemsHasAnEmptyItemList) {
  std::string id = create("u1", "discogs", 1000, "x");
  ASSERT_TRUE(sc::append_saved_search_items(cache(), id, {{"a", false, 1}}));
  ASSERT_TRUE(sc::save_resume_state(cache(), id, json::object(), sc::SavedStatus::Running));
  auto d = sc::load_saved_search(id, "u1", cache());
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->items.empty());
  // The saved count includes the pending item, although the detail has no item to show.
  EXPECT_EQ(d->resultCount, 1);
  EXPECT_EQ(d->resumeState, json::object());
}

TEST_F(SavedSearchCommandsTest, ARowThatCannotBeReadEndsTheListWithItsError) {
  create("u1", "discogs", 1000, "x");
  create("u1", "discogs", 2000, "y");
  // SQLite keeps text in an integer column when it cannot convert it, so this row holds a value
  // that cannot be read as a number.
  sql("UPDATE saved_searches SET result_count = 'many' WHERE label = 'x'");
  auto r = sc::list_saved_searches("u1", "discogs", cache());
  // "y" is newer and is read first without trouble, but one unreadable row fails the whole call:
  // no partial list is returned.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Invalid column type Text at index: 4, name: result_count");
}

}  // namespace
}  // namespace tovenal_test
