/*
 * Checks the saved-search store against a real SQLite database: creating a search, adding items,
 * marking their details as fetched, saving the resume state and loading it all back. A new search
 * may push out an older one of the same user and source, and that choice rests on the change
 * times, so the tests set the clock before they write. Items enter as final or pending; pending
 * ones are counted and can be listed for later work, but a loaded search leaves them out. Raw SQL
 * puts in values that the store would not write itself, and temporary triggers refuse chosen
 * writes to show which changes stand or fall together.
 */
#include "search_cache/store.hpp"

#include <gmock/gmock.h>

#include <regex>
#include <thread>

#include "cache_fixture.hpp"
#include "records/bandcamp_records.hpp"
#include "search_cache/commands.hpp"

namespace tovenal_test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class StoreTest : public CacheTest {
 protected:
  // A saved search created at `ms`.
  std::string create(const std::string& user, const std::string& source, int64_t ms,
                     const std::string& label = "label") {
    // The clock keeps this value after the call, so later writes in the test carry the same time
    // until it is set again.
    set_time(ms);
    auto r = sc::create_saved_search(cache(), user, source, label);
    EXPECT_TRUE(r) << r.error();
    // The empty id lets the test run on after the recorded failure.
    return r ? *r : std::string();
  }
  // The query has no ORDER BY, so callers that expect more than one id must compare without regard
  // to order.
  std::vector<std::string> ids_of(const std::string& user, const std::string& source) {
    std::vector<std::string> ids;
    auto st = sc::Statement::prepare(db(), "SELECT id FROM saved_searches WHERE user_id = ?1 AND source = ?2");
    EXPECT_TRUE(st);
    st->bind({user, source});
    while (*st->step()) ids.push_back(*st->text(0));
    return ids;
  }
  // With `fetched` false the item is pending: its payload is stored, but its details are still to
  // come.
  static sc::SavedSearchItem item(std::string key, bool fetched, json payload) {
    return {std::move(key), fetched, std::move(payload)};
  }
};

TEST_F(StoreTest, CreateWritesTheNewRow) {
  std::string id = create("u1", "discogs", 1'700'000'000'123, "Jazz 1970");
  // The pattern is that of a random UUID: the third group starts with 4 and the fourth with 8, 9,
  // a or b.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  auto d = sc::load_saved_search_detail(cache(), id, "u1");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->source, "discogs");
  EXPECT_EQ(d->label, "Jazz 1970");
  EXPECT_EQ(d->status, "running");
  // The state starts as an empty object, not null.
  EXPECT_EQ(d->resumeState, json::object());
  EXPECT_EQ(d->resultCount, 0);
  EXPECT_FALSE(d->favorite);
  // Times come back as text holding the milliseconds in decimal.
  EXPECT_EQ(d->createdAt, "1700000000123");
  EXPECT_EQ(d->updatedAt, "1700000000123");
  EXPECT_TRUE(d->items.empty());
}

TEST_F(StoreTest, EvictionRemovesExactlyTheOldestNonFavourite) {
  std::string fav = create("u1", "bandcamp", 1000);  // oldest of all, but starred
  ASSERT_TRUE(sc::set_saved_search_favorite(fav, "u1", true, cache()));
  std::string a = create("u1", "bandcamp", 2000);
  std::string b = create("u1", "bandcamp", 3000);
  // This search and the next are older than `a`, so they would be the first to go if eviction
  // looked beyond one user and one source.
  std::string other_source = create("u1", "discogs", 500);
  std::string other_user = create("u2", "bandcamp", 400);
  // Gives `a` an item, so that the later count can show that eviction leaves no orphaned rows.
  ASSERT_TRUE(sc::append_saved_search_items(cache(), a, {item("k", true, 1)}));

  // Two non-favourites: the third comes in without eviction.
  std::string c = create("u1", "bandcamp", 4000);
  EXPECT_THAT(ids_of("u1", "bandcamp"), UnorderedElementsAre(fav, a, b, c));

  // Three non-favourites: the fourth evicts `a`, the one changed longest ago, with its items.
  std::string d = create("u1", "bandcamp", 5000);
  EXPECT_THAT(ids_of("u1", "bandcamp"), UnorderedElementsAre(fav, b, c, d));
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_search_items WHERE search_id = ?1", {a}), 0);
  EXPECT_THAT(ids_of("u1", "discogs"), ElementsAre(other_source));
  EXPECT_THAT(ids_of("u2", "bandcamp"), ElementsAre(other_user));
}

TEST_F(StoreTest, EvictionGoesByLastChangeNotByCreation) {
  std::string a = create("u1", "discogs", 1000);
  std::string b = create("u1", "discogs", 2000);
  std::string c = create("u1", "discogs", 3000);
  set_time(9000);
  // Saving the state moves the change time of `a` from 1000 to 9000. That leaves `b`, at 2000, as
  // the oldest when the next search is created.
  ASSERT_TRUE(sc::save_resume_state(cache(), a, json::object(), sc::SavedStatus::Running));  // a is now the newest
  create("u1", "discogs", 10000);
  // The wildcard stands for the search just created, whose id was not kept.
  EXPECT_THAT(ids_of("u1", "discogs"), UnorderedElementsAre(a, c, testing::_));
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_searches WHERE id = ?1", {b}), 0);
}

TEST_F(StoreTest, EvictionTakesOneRowPerCreation) {
  // Five non-favourites (stars taken off later) lose only their oldest on the next creation.
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(create("u1", "discogs", 1000 + i));
    // Starring each search before the next creation keeps the number of non-favourites at zero, so
    // all five can pile up.
    ASSERT_TRUE(sc::set_saved_search_favorite(ids.back(), "u1", true, cache()));
  }
  for (auto& id : ids) ASSERT_TRUE(sc::set_saved_search_favorite(id, "u1", false, cache()));
  create("u1", "discogs", 9000);
  // One goes and one comes, which leaves five. Eviction does not cut the set down to three.
  EXPECT_EQ(ids_of("u1", "discogs").size(), 5u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_searches WHERE id = ?1", {ids[0]}), 0);
}

TEST_F(StoreTest, RefusedInsertKeepsTheSearchThatWouldHaveBeenEvicted) {
  std::string a = create("u1", "discogs", 1000);
  create("u1", "discogs", 2000);
  create("u1", "discogs", 3000);
  ASSERT_TRUE(sc::append_saved_search_items(cache(), a, {item("k", true, 1)}));
  // The insert is refused while three non-favourites exist, the very case in which creating also
  // evicts. Eviction and insert must share one transaction, or a failed creation would cost the
  // user an old search.
  sql("CREATE TEMP TRIGGER refuse BEFORE INSERT ON saved_searches BEGIN SELECT RAISE(ABORT, 'insert refused'); END");
  auto r = sc::create_saved_search(cache(), "u1", "discogs", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "insert refused");
  EXPECT_EQ(ids_of("u1", "discogs").size(), 3u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_search_items WHERE search_id = ?1", {a}), 1);
  // The connection is usable afterwards: no transaction was left open.
  sql("DROP TRIGGER refuse");
  EXPECT_TRUE(sc::create_saved_search(cache(), "u1", "discogs", "x"));
  // Three again, not four: with the trigger gone, the same call evicts one search and inserts
  // another.
  EXPECT_EQ(ids_of("u1", "discogs").size(), 3u);
}

TEST_F(StoreTest, ASourceOutsideTheTwoKindsIsRefusedByTheDatabase) {
  auto r = sc::create_saved_search(cache(), "u1", "spotify", "x");
  ASSERT_FALSE(r);
  // Only the start of the message is compared, since SQLite adds the text of the constraint after
  // it.
  EXPECT_THAT(r.error(), testing::StartsWith("CHECK constraint failed"));
}

TEST_F(StoreTest, ItemsKeepArrivalOrderAndSkipKnownKeys) {
  std::string id = create("u1", "bandcamp", 1000);
  // The key "a" comes twice in one call, and "b" comes again in the next, so keys are checked both
  // within a batch and against stored rows. The first payload wins each time: n is 1 for "a" and 3
  // for "b".
  ASSERT_TRUE(sc::append_saved_search_items(
      cache(), id, {item("a", true, {{"n", 1}}), item("a", true, {{"n", 2}}), item("b", false, {{"n", 3}})}));
  ASSERT_TRUE(sc::append_saved_search_items(cache(), id, {item("c", true, {{"n", 4}}), item("b", true, {{"n", 5}})}));

  struct Row {
    std::string key;
    int64_t position;
    int64_t fetched;
    std::string payload;
    // The defaulted comparison lets the matcher compare whole rows.
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> rows;
  auto st = sc::Statement::prepare(
      db(), "SELECT item_key, position, detail_fetched, payload FROM saved_search_items ORDER BY position");
  while (*st->step()) rows.push_back({*st->text(0), *st->i64(1), *st->i64(2), *st->text(3)});
  // Position 1 went to the repeated "a"; the second call starts after the highest stored one;
  // the stored "b" keeps its payload and its pending flag.
  EXPECT_THAT(rows, ElementsAre(Row{"a", 0, 1, R"({"n":1})"}, Row{"b", 2, 0, R"({"n":3})"},
                                Row{"c", 3, 1, R"({"n":4})"}));
}

TEST_F(StoreTest, DetailListsOnlyFinalItemsWhileTheCountIncludesPending) {
  std::string id = create("u1", "bandcamp", 1000);
  ASSERT_TRUE(sc::append_saved_search_items(cache(), id,
                                            {item("p1", false, {{"t", "one"}}), item("f1", true, {{"t", "two"}}),
                                             item("p2", false, {{"t", "three"}})}));
  // Saving the state is what refreshes the stored result count, here to 3: two pending items and
  // one final.
  ASSERT_TRUE(sc::save_resume_state(cache(), id, {{"page", 2}}, sc::SavedStatus::Running));
  // Counted from the items themselves, this covers final ones only, so it is 1 here and 2 once p2
  // is marked.
  EXPECT_EQ(*sc::count_fetched_items(cache(), id), 1);

  auto pending = sc::pending_detail_items(cache(), id);
  ASSERT_TRUE(pending) << pending.error();
  ASSERT_EQ(pending->size(), 2u);
  EXPECT_EQ((*pending)[0].item_key, "p1");
  EXPECT_EQ((*pending)[1].payload, json({{"t", "three"}}));

  // Marking replaces the payload and makes the item final, which is why the load below lists it
  // with the new title. p1 stays pending and is left out.
  ASSERT_TRUE(sc::mark_item_detail_fetched(cache(), id, "p2", {{"t", "THREE"}}));
  auto d = sc::load_saved_search_detail(cache(), id, "u1");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->resultCount, 3);  // as of the last save, pending items included
  // p2 keeps its place after f1.
  EXPECT_THAT(d->items, ElementsAre(json({{"t", "two"}}), json({{"t", "THREE"}})));
  EXPECT_EQ(*sc::count_fetched_items(cache(), id), 2);
}

TEST_F(StoreTest, MarkingAnUnknownItemNamesTheKeyAndTheSearch) {
  std::string id = create("u1", "bandcamp", 1000);
  // A key that matches no row is an error, since the fetched details would otherwise be lost
  // without notice.
  auto r = sc::mark_item_detail_fetched(cache(), id, "nope", 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No se encontro el item nope en la busqueda " + id + " para marcarlo como completado");
}

TEST_F(StoreTest, AFailedAppendStoresNothing) {
  std::string id = create("u1", "bandcamp", 1000);
  // The trigger lets "a" and "b" through and stops the third item. A count of zero afterwards
  // proves that the two inserts already made were rolled back.
  sql("CREATE TEMP TRIGGER refuse BEFORE INSERT ON saved_search_items WHEN NEW.item_key = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'item refused'); END");
  auto r = sc::append_saved_search_items(cache(), id, {item("a", true, 1), item("b", true, 2), item("bad", true, 3)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "item refused");
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_search_items"), 0);

  // Items cannot be stored for a search that does not exist: the foreign key refuses them, and the
  // append passes that message on.
  auto unknown = sc::append_saved_search_items(cache(), "no-such-search", {item("a", true, 1)});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "FOREIGN KEY constraint failed");
}

TEST_F(StoreTest, UnknownIdsAcrossTheOperations) {
  // Marking, counting and listing take an unknown id as nothing to do. Saving the state cannot,
  // because it must first read the stored state to merge into it.
  EXPECT_TRUE(sc::mark_saved_search_failed(cache(), "none"));
  EXPECT_EQ(*sc::count_fetched_items(cache(), "none"), 0);
  EXPECT_TRUE(sc::pending_detail_items(cache(), "none")->empty());
  auto saved = sc::save_resume_state(cache(), "none", json::object(), sc::SavedStatus::Running);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Query returned no rows");
}

TEST_F(StoreTest, ResumeStateMerges) {
  struct Case {
    const char* name;
    std::string stored;  // raw column text
    json patch;
    json expected;
  };
  // The merge goes one level deep. With {"filters":{"a":1},"offset":250} stored, the patch
  // {"offset":500} changes the offset and keeps the filters. A patch of {"filters":{"c":3}}
  // replaces the whole filters object, so "a" and "b" are gone. A null patch is stored as null and
  // not ignored.
  const Case cases[] = {
      {"replaces a member and keeps the others", R"({"filters":{"a":1},"offset":250})", {{"offset", 500}},
       {{"filters", {{"a", 1}}}, {"offset", 500}}},
      {"nested objects are replaced whole", R"({"filters":{"a":1,"b":2}})", {{"filters", {{"c", 3}}}},
       {{"filters", {{"c", 3}}}}},
      {"a patch that is not an object replaces everything", R"({"offset":250})", nullptr, nullptr},
      {"a stored array is replaced by the patch", "[1,2]", {{"offset", 1}}, {{"offset", 1}}},
      {"stored text that is not JSON counts as empty", "{not json", {{"offset", 1}}, {{"offset", 1}}},
      {"an empty stored text counts as empty", "", {{"in_page", 3}}, {{"in_page", 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = create("u1", "discogs", 1000);
    // Set by SQL, because text that is not JSON could not get into the column through the save
    // itself.
    sql("UPDATE saved_searches SET resume_state = ?1 WHERE id = ?2", {c.stored, id});
    // Creation was at 1000, so a change time of 2000 can only come from the save.
    set_time(2000);
    ASSERT_TRUE(sc::save_resume_state(cache(), id, c.patch, sc::SavedStatus::Completed));
    EXPECT_EQ(text("SELECT resume_state FROM saved_searches WHERE id = ?1", {id}),
              tovenal_desktop_lib::records::serialize_json(c.expected));
    EXPECT_EQ(text("SELECT status FROM saved_searches WHERE id = ?1", {id}), "completed");
    EXPECT_EQ(text("SELECT updated_at FROM saved_searches WHERE id = ?1", {id}), "2000");
    // Leaves the table empty, so that searches from earlier cases do not bring eviction into later
    // ones.
    sql("DELETE FROM saved_searches");
  }
}

TEST_F(StoreTest, ResumeStateMembersAreWrittenInByteOrder) {
  std::string id = create("u1", "discogs", 1000);
  // Upper case sorts before lower case in byte order, so "Offset" comes first although it was
  // given last.
  ASSERT_TRUE(sc::save_resume_state(cache(), id, json::parse(R"({"z":1,"a":2,"in_page":0,"Offset":1})"),
                                    sc::SavedStatus::Running));
  EXPECT_EQ(text("SELECT resume_state FROM saved_searches WHERE id = ?1", {id}), R"({"Offset":1,"a":2,"in_page":0,"z":1})");
}

TEST_F(StoreTest, AStatusOutsideTheFourIsRefused) {
  std::string id = create("u1", "discogs", 1000);
  // The raw update goes around the status enumeration, so it is the table itself that must refuse
  // the text.
  auto r = sc::execute(db(), "UPDATE saved_searches SET status = 'paused' WHERE id = ?1", {id});
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), testing::StartsWith("CHECK constraint failed"));
}

TEST_F(StoreTest, StatusesAreStoredAsTheTextsOnDisk) {
  std::string id = create("u1", "discogs", 1000);
  // Running comes last on purpose: a new search is already running, so checking it first would
  // pass even if nothing were written.
  const std::pair<sc::SavedStatus, const char*> cases[] = {{sc::SavedStatus::Completed, "completed"},
                                                           {sc::SavedStatus::Aborted, "aborted"},
                                                           {sc::SavedStatus::Failed, "failed"},
                                                           {sc::SavedStatus::Running, "running"}};
  for (auto [status, stored] : cases) {
    ASSERT_TRUE(sc::save_resume_state(cache(), id, json::object(), status));
    EXPECT_EQ(text("SELECT status FROM saved_searches WHERE id = ?1", {id}), stored);
  }
}

TEST_F(StoreTest, MarkFailedRenewsTheChangeTime) {
  std::string id = create("u1", "discogs", 1000);
  // Moves the clock on from the creation at 1000. Since eviction goes by this time, a search that
  // just failed also counts as recently changed.
  set_time(5000);
  ASSERT_TRUE(sc::mark_saved_search_failed(cache(), id));
  EXPECT_EQ(text("SELECT status || ' ' || updated_at FROM saved_searches WHERE id = ?1", {id}), "failed 5000");
}

TEST_F(StoreTest, LoadFailures) {
  std::string id = create("u1", "discogs", 1000);
  struct Case {
    const char* name;
    const char* resume;
    const char* payload;
    const char* user;
    std::string expected_prefix;
  };
  // Each case breaks one thing and leaves the rest valid. Another user's search gives the same
  // message as an unknown id, so the answer does not reveal that the search exists.
  const Case cases[] = {
      {"another user's search", "{}", "1", "u2", "Busqueda guardada no encontrada: Query returned no rows"},
      {"a resume state that is not JSON", "{oops", "1", "u1", "[json.exception.parse_error"},
      {"a final payload that is not JSON", "{}", "{oops", "u1", "[json.exception.parse_error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the row of the case before, which used the same search and the same key.
    sql("DELETE FROM saved_search_items");
    sql("UPDATE saved_searches SET resume_state = ?1", {std::string_view(c.resume)});
    // The item is stored as final, because a load reads only final payloads; a pending one would
    // hide the broken text.
    sql("INSERT INTO saved_search_items VALUES (?1, 'k', 0, 1, ?2)", {id, std::string_view(c.payload)});
    auto r = sc::load_saved_search_detail(cache(), id, c.user);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error(), testing::StartsWith(c.expected_prefix));
  }
  auto unknown = sc::load_saved_search_detail(cache(), "no-such-id", "u1");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Busqueda guardada no encontrada: Query returned no rows");
}

TEST_F(StoreTest, PendingReleaseThatRepeatsAFieldIsRefusedByItsReader) {
  std::string id = create("u1", "bandcamp", 1000);
  // Inserted as raw text, since a payload built in code would not hold the same member twice.
  sql("INSERT INTO saved_search_items VALUES (?1, 'a', 0, 0, ?2)", {id, R"({"uri":"a","title":"x","title":"y"})"});
  auto pending = sc::pending_detail_items(cache(), id);
  // Listing pending items accepts the repeated title. The refusal comes only when the payload is
  // turned into a release, so the repetition must still be noticeable in the value handed over.
  ASSERT_TRUE(pending) << pending.error();
  ASSERT_EQ(pending->size(), 1u);
  auto release = tovenal_desktop_lib::records::bandcamp_release_from_json_value((*pending)[0].payload);
  ASSERT_FALSE(release);
  EXPECT_EQ(release.error(), "duplicate field `title`");
}

TEST_F(StoreTest, PendingItemsWithAPayloadThatIsNotJsonFailWhole) {
  std::string id = create("u1", "discogs", 1000);
  // The first row is valid, yet it is not returned: one unreadable payload fails the whole list.
  sql("INSERT INTO saved_search_items VALUES (?1, 'a', 0, 0, '{}'), (?1, 'b', 1, 0, 'nope')", {id});
  auto r = sc::pending_detail_items(cache(), id);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), testing::StartsWith("[json.exception.parse_error"));
}

TEST_F(StoreTest, ItemsAndResumeStateCommitTogether) {
  std::string id = create("u1", "bandcamp", 1000);
  // Fires only when the resume state is written, so the append by itself would succeed. If the
  // item stayed while the cursor did not move, the stored progress would no longer match the
  // stored items.
  sql("CREATE TEMP TRIGGER refuse_state BEFORE UPDATE OF resume_state ON saved_searches "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto refused = sc::append_items_and_save_resume_state(cache(), id, {item("a", false, 1)}, {{"cursor", "c2"}},
                                                        sc::SavedStatus::Running);
  ASSERT_FALSE(refused);
  sql("DROP TRIGGER refuse_state");
  EXPECT_EQ(count("SELECT COUNT(*) FROM saved_search_items"), 0);
  EXPECT_EQ(sc::load_saved_search_detail(cache(), id, "u1")->resumeState, json::object());

  ASSERT_TRUE(sc::append_items_and_save_resume_state(cache(), id, {item("a", false, 1), item("b", false, 2)},
                                                     {{"cursor", "c2"}}, sc::SavedStatus::Running));
  // A page without new items must still move the cursor. The state goes on to "c3" while the count
  // stays at 2.
  ASSERT_TRUE(sc::append_items_and_save_resume_state(cache(), id, {}, {{"cursor", "c3"}}, sc::SavedStatus::Running));
  auto detail = sc::load_saved_search_detail(cache(), id, "u1");
  EXPECT_EQ(detail->resumeState, json({{"cursor", "c3"}}));
  EXPECT_EQ(detail->resultCount, 2);
}

TEST_F(StoreTest, PendingRowsComeInPagesByPositionUnread) {
  std::string id = create("u1", "bandcamp", 1000);
  // Positions have gaps, "b" is already final, and the payload of "c" is not JSON. These rows come
  // back as raw text, so "c" does not spoil the page as it would where payloads are parsed.
  sql("INSERT INTO saved_search_items VALUES (?1, 'a', 0, 0, '{}'), (?1, 'b', 1, 1, '{}'), (?1, 'c', 5, 0, 'nope'), "
      "(?1, 'd', 7, 0, '[]')",
      {id});
  auto keys_of = [](const std::vector<sc::PendingRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.item_key + "@" + std::to_string(r.position) + "=" + r.payload);
    return out;
  };
  // Each page starts after the position given, and -1 lies before the first. With a limit of 2 the
  // first page ends at position 5; passing 5 gives "d" at 7, and passing 7 gives nothing, which
  // ends the walk.
  EXPECT_THAT(keys_of(*sc::pending_rows_after(cache(), id, -1, 2)), ElementsAre("a@0={}", "c@5=nope"));
  EXPECT_THAT(keys_of(*sc::pending_rows_after(cache(), id, 5, 2)), ElementsAre("d@7=[]"));
  EXPECT_TRUE(sc::pending_rows_after(cache(), id, 7, 2)->empty());
  // Three are pending: "a", "c" and "d". The key list below also includes the final "b".
  EXPECT_EQ(*sc::count_pending_items(cache(), id), 3);
  EXPECT_THAT(*sc::saved_search_item_keys(cache(), id), UnorderedElementsAre("a", "b", "c", "d"));
}

TEST_F(StoreTest, ConcurrentAppendsGetDistinctPositions) {
  std::string id = create("u1", "bandcamp", 1000);
  std::vector<std::thread> threads;
  // Four threads make 25 calls of four items each, 400 in all. The thread number and running index
  // make each key unique, so no item is skipped and no position is lost to a repeat.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int call = 0; call < 25; ++call) {
        std::vector<sc::SavedSearchItem> items;
        for (int i = 0; i < 4; ++i) items.push_back(item(std::to_string(t) + "-" + std::to_string(call * 4 + i), true, i));
        EXPECT_TRUE(sc::append_saved_search_items(cache(), id, items));
        // Saving between the appends mixes a second kind of write into the contest for the same
        // cache.
        EXPECT_TRUE(sc::save_resume_state(cache(), id, {{"thread", t}}, sc::SavedStatus::Running));
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(count("SELECT COUNT(DISTINCT position) FROM saved_search_items"), 400);
  // With 400 distinct positions, a highest value of 399 means that they run from 0 without a gap.
  // Two appends that read the same highest position before inserting would break this.
  EXPECT_EQ(count("SELECT MAX(position) FROM saved_search_items"), 399);
}

TEST_F(StoreTest, DataSurvivesReopeningTheFile) {
  std::string id = create("u1", "bandcamp", 1000);
  ASSERT_TRUE(sc::append_saved_search_items(cache(), id, {item("a", true, {{"title", "X"}})}));
  ASSERT_TRUE(sc::save_resume_state(cache(), id, {{"page", 4}}, sc::SavedStatus::Aborted));
  // The old cache must be gone before the file is opened again. Assigning alone would open the
  // second one while the first still existed.
  cache_.reset();
  cache_ = sc::open_search_cache(folder_);
  auto d = sc::load_saved_search_detail(cache(), id, "u1");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->status, "aborted");
  EXPECT_EQ(d->resumeState, json({{"page", 4}}));
  EXPECT_THAT(d->items, ElementsAre(json({{"title", "X"}})));
}

}  // namespace
}  // namespace tovenal_test
