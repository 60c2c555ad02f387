/*
 * Keeps saved searches and their items in SQLite, from creation through resumed runs to the
 * finished detail. A search starts as running and gains items that are either fetched or pending;
 * mark_item_detail_fetched turns a pending one into a fetched one. The functions that take a
 * SearchCacheDb do their database work inside with_cache_lock, while those that take a raw
 * sqlite3* expect the caller to hold that lock. Appending items and saving the state that goes
 * with them share one transaction, so a resumed run finds both or neither.
 */
#include "search_cache/store.hpp"

#include <utility>

#include "platform/uuid.hpp"
#include "search_cache/sql.hpp"

namespace tovenal_desktop_lib::search_cache {
namespace {

constexpr std::string_view kSaveText = "No se pudo guardar en la cache de busquedas";

}  // namespace

// The texts must match the CHECK list of the status column in the schema; a text outside it makes
// the insert or update fail.
std::string_view saved_status_text(SavedStatus status) {
  switch (status) {
    case SavedStatus::Running: return "running";
    case SavedStatus::Completed: return "completed";
    case SavedStatus::Aborted: return "aborted";
    case SavedStatus::Failed: return "failed";
  }
  return {};  // not one of the four: the table refuses it
}

// Keeps room for three searches per user and source that are not favourites, and returns the id of
// the new one. Favourites are neither counted nor evicted.
Result<std::string> create_saved_search(SearchCacheDb& cache, std::string_view user_id, std::string_view source,
                                        std::string_view label) {
  return with_cache_lock(cache, kCacheOpenText, [&](sqlite3* db) -> Result<std::string> {
    // Eviction and insert commit together: a refused insert must not cost the user a search.
    // IMMEDIATE takes the write lock up front, so the busy timeout covers another process.
    TOVENAL_TRY(tx, Transaction::begin(db, "BEGIN IMMEDIATE"));
    TOVENAL_TRY(count, query_row_i64(
              db, "SELECT COUNT(*) FROM saved_searches WHERE user_id = ?1 AND source = ?2 AND favorite = 0",
              {user_id, source}));
    // With three such searches, the one changed longest ago goes and the new one makes three
    // again. Its items go with it through the cascade. One search at most is removed per call.
    if (count >= 3) {
      // rowid breaks ties between searches changed within the same millisecond.
      TOVENAL_CHECK(execute(db,
                            "DELETE FROM saved_searches WHERE id = ("
                            "SELECT id FROM saved_searches WHERE user_id = ?1 AND source = ?2 AND favorite = 0 "
                            "ORDER BY updated_at ASC, rowid ASC LIMIT 1)",
                            {user_id, source}));
    }
    std::string id = platform::random_uuid_v4();
    std::string now = now_millis_string();
    // The favorite column is left to its default of 0, and ?6 fills both times, so a new search
    // has equal created_at and updated_at.
    TOVENAL_CHECK(execute(db,
                          "INSERT INTO saved_searches (id, user_id, source, label, status, resume_state, "
                          "result_count, created_at, updated_at) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, '{}', 0, ?6, ?6)",
                          {id, user_id, source, label, saved_status_text(SavedStatus::Running), now}));
    // If the commit fails, tx rolls back on the way out: the evicted search is still there and no
    // id is returned.
    TOVENAL_CHECK(tx.commit());
    return id;
  });
}

// Changes only the status and the time, so the resume state and items stay for a later run. An
// unknown id matches no row and still succeeds.
Result<void> mark_saved_search_failed(SearchCacheDb& cache, std::string_view id) {
  return with_cache_lock(cache, kUpdateText, [&](sqlite3* db) {
    return execute(db, "UPDATE saved_searches SET status = ?1, updated_at = ?2 WHERE id = ?3",
                   {saved_status_text(SavedStatus::Failed), now_millis_string(), id});
  });
}

namespace {

// Merges at the top level only: stored {"a":1,"b":2} with patch {"b":3} becomes {"a":1,"b":3}. A
// nested object in the patch replaces the stored one whole, and a null is stored as null rather
// than removing the key. A search that no longer exists fails with kNoRows at the first query.
Result<void> merge_resume_state(sqlite3* db, std::string_view id, json patch, SavedStatus status) {
  TOVENAL_TRY(stored, query_row_string(db, "SELECT resume_state FROM saved_searches WHERE id = ?1", {id}));
  auto parsed = records::parse_json(stored);
  // A stored text that does not parse counts as an empty object, so a damaged state does not block
  // further saves.
  json state = parsed ? std::move(*parsed) : json::object();
  if (state.is_object() && patch.is_object()) {
    for (auto it = patch.begin(); it != patch.end(); ++it) state[it.key()] = std::move(it.value());
  } else {
    // When either side is not an object there is nothing to merge by key, and the patch becomes
    // the whole state.
    state = std::move(patch);
  }
  std::string text = records::serialize_json(state);
  // The result count is taken from the table instead of being added up, so items ignored as
  // duplicates are not counted twice. It covers pending and fetched items alike.
  TOVENAL_TRY(count, query_row_i64(db, "SELECT COUNT(*) FROM saved_search_items WHERE search_id = ?1", {id}));
  return execute(db,
                 "UPDATE saved_searches SET resume_state = ?1, status = ?2, result_count = ?3, updated_at = ?4 "
                 "WHERE id = ?5",
                 {text, saved_status_text(status), count, now_millis_string(), id});
}

// Adds the items behind those already stored and must run inside the caller's transaction, or a
// failure halfway would leave the first part behind. An unknown search id fails on the foreign
// key, which OR IGNORE does not cover.
Result<void> insert_items(sqlite3* db, std::string_view id, const std::vector<SavedSearchItem>& items) {
  // An empty search gives -1 + 1 = 0. If the highest position is 4, three new items get 5, 6 and
  // 7; if the second is a duplicate, position 6 stays unused, which is harmless because positions
  // only give the order.
  TOVENAL_TRY(first, query_row_i64(
            db, "SELECT COALESCE(MAX(position), -1) + 1 FROM saved_search_items WHERE search_id = ?1", {id}));
  // OR IGNORE leaves an item whose key is already stored as it was, with its old payload, position
  // and fetched mark. The statement is prepared once and reused for all items.
  TOVENAL_TRY(insert, Statement::prepare(db,
                                         "INSERT OR IGNORE INTO saved_search_items "
                                         "(search_id, item_key, position, detail_fetched, payload) "
                                         "VALUES (?1, ?2, ?3, ?4, ?5)"));
  std::string payload;
  for (size_t i = 0; i < items.size(); ++i) {
    payload.clear();
    records::write_json(items[i].payload, payload);
    auto r = insert.bind({id, items[i].item_key, first + static_cast<int64_t>(i),
                           int64_t{items[i].detail_fetched ? 1 : 0}, payload})
                 .run();
    if (!r) return r;
    // SQLite refuses to bind to a statement that was stepped and not reset, so the next item needs
    // this.
    insert.reset();
  }
  return {};
}

}  // namespace

// Reading the old state and writing the merged one are two statements; the lock held around both
// keeps other threads of this cache from changing the state in between.
Result<void> save_resume_state(SearchCacheDb& cache, std::string_view id, json patch, SavedStatus status) {
  return with_cache_lock(cache, kUpdateText,
                         [&](sqlite3* db) { return merge_resume_state(db, id, std::move(patch), status); });
}

Result<void> append_saved_search_items(SearchCacheDb& cache, std::string_view id,
                                       const std::vector<SavedSearchItem>& items) {
  // Returns before the lock is taken, so an empty list succeeds even on a closed cache.
  if (items.empty()) return {};
  return with_cache_lock(cache, kSaveText, [&](sqlite3* db) -> Result<void> {
    TOVENAL_TRY(tx, Transaction::begin(db));
    TOVENAL_CHECK(insert_items(db, id, items));
    return tx.commit();
  });
}

// Saves a batch and the state that describes it as one step, so a stored state cannot refer to
// items that were lost. An empty list is allowed and still updates the state.
Result<void> append_items_and_save_resume_state(SearchCacheDb& cache, std::string_view id,
                                                const std::vector<SavedSearchItem>& items, json patch,
                                                SavedStatus status) {
  return with_cache_lock(cache, kSaveText, [&](sqlite3* db) -> Result<void> {
    TOVENAL_TRY(tx, Transaction::begin(db));
    TOVENAL_CHECK(insert_items(db, id, items));
    // Runs after the insert so that its recount includes the new items.
    TOVENAL_CHECK(merge_resume_state(db, id, std::move(patch), status));
    return tx.commit();
  });
}

// Replaces the pending payload with the full one and keeps the item's position, so the order of
// the results does not change as details arrive.
Result<void> mark_item_detail_fetched(SearchCacheDb& cache, std::string_view id, std::string_view item_key,
                                      const json& payload) {
  return with_cache_lock(cache, kUpdateText, [&](sqlite3* db) -> Result<void> {
    std::string text = records::serialize_json(payload);
    auto r = execute(db,
                     "UPDATE saved_search_items SET detail_fetched = 1, payload = ?1 "
                     "WHERE search_id = ?2 AND item_key = ?3",
                     {text, id, item_key});
    if (!r) return r;
    // SQLite counts matched rows even when the values stay the same, so marking an item twice
    // succeeds; zero means there is no such item in that search.
    if (sqlite3_changes(db) == 0)
      return fail("No se encontro el item " + std::string(item_key) + " en la busqueda " + std::string(id) +
                  " para marcarlo como completado");
    return {};
  });
}

// Finds pending and fetched items alike, so a caller can tell that a key is already stored before
// its details are.
Result<bool> has_saved_search_item(SearchCacheDb& cache, std::string_view id, std::string_view item_key) {
  return with_cache_lock(cache, kReadText, [&](sqlite3* db) -> Result<bool> {
    TOVENAL_TRY(n, query_row_i64(db, "SELECT COUNT(*) FROM saved_search_items WHERE search_id = ?1 AND item_key = ?2",
                                 {id, item_key}));
    return n > 0;
  });
}

Result<std::vector<std::string>> saved_search_item_keys(SearchCacheDb& cache, std::string_view id) {
  return with_cache_lock(cache, kReadText, [&](sqlite3* db) -> Result<std::vector<std::string>> {
    TOVENAL_TRY(st, Statement::prepare(db, "SELECT item_key FROM saved_search_items WHERE search_id = ?1 ORDER BY position"));
    // The result of bind needs no check here: a failure comes back from the first step.
    st.bind({id});
    std::vector<std::string> out;
    while (true) {
      TOVENAL_TRY(row, st.step());
      if (!row) return out;
      TOVENAL_TRY(key, st.text(0));
      out.push_back(std::move(key));
    }
  });
}

// Takes the raw connection so that a body already under the lock can call it; count_fetched_items
// is the same count with the lock taken.
Result<int64_t> fetched_item_count(sqlite3* db, std::string_view id) {
  return query_row_i64(db, "SELECT COUNT(*) FROM saved_search_items WHERE search_id = ?1 AND detail_fetched = 1",
                       {id});
}

Result<int64_t> pending_item_count(sqlite3* db, std::string_view id) {
  return query_row_i64(db, "SELECT COUNT(*) FROM saved_search_items WHERE search_id = ?1 AND detail_fetched = 0",
                       {id});
}

Result<int64_t> count_fetched_items(SearchCacheDb& cache, std::string_view id) {
  return with_cache_lock(cache, kReadText, [&](sqlite3* db) { return fetched_item_count(db, id); });
}

// Loads the payloads of all pending items at once, in position order. One payload that does not
// parse fails the whole call; pending_rows_after hands out the raw text instead.
Result<std::vector<PendingItem>> pending_detail_items(SearchCacheDb& cache, std::string_view id) {
  return with_cache_lock(cache, kReadText, [&](sqlite3* db) -> Result<std::vector<PendingItem>> {
    TOVENAL_TRY(st, Statement::prepare(db,
                                       "SELECT item_key, payload FROM saved_search_items "
                                       "WHERE search_id = ?1 AND detail_fetched = 0 ORDER BY position"));
    st.bind({id});
    std::vector<PendingItem> out;
    while (true) {
      TOVENAL_TRY(row, st.step());
      if (!row) return out;
      TOVENAL_TRY(key, st.text(0));
      TOVENAL_TRY(text, st.text(1));
      // A record read back from here refuses a field that a damaged row repeats.
      TOVENAL_TRY(payload, records::parse_json_marking_repeated_keys(text));
      out.push_back({std::move(key), std::move(payload)});
    }
  });
}

Result<int64_t> count_pending_items(SearchCacheDb& cache, std::string_view id) {
  return with_cache_lock(cache, kReadText, [&](sqlite3* db) { return pending_item_count(db, id); });
}

// Pages by position rather than by offset. With pending positions 0, 2, 5 and 7 and a limit of 2,
// after -1 gives 0 and 2, and after 2 gives 5 and 7. Items marked fetched between two calls leave
// the pending set without shifting the next page, so none is skipped.
Result<std::vector<PendingRow>> pending_rows_after(SearchCacheDb& cache, std::string_view id, int64_t after_position,
                                                   size_t limit) {
  return with_cache_lock(cache, kReadText, [&](sqlite3* db) -> Result<std::vector<PendingRow>> {
    TOVENAL_TRY(st, Statement::prepare(db,
                                       "SELECT item_key, position, payload FROM saved_search_items "
                                       "WHERE search_id = ?1 AND detail_fetched = 0 AND position > ?2 "
                                       "ORDER BY position LIMIT ?3"));
    st.bind({id, after_position, static_cast<int64_t>(limit)});
    std::vector<PendingRow> out;
    while (true) {
      TOVENAL_TRY(row, st.step());
      if (!row) return out;
      TOVENAL_TRY(key, st.text(0));
      TOVENAL_TRY(position, st.i64(1));
      TOVENAL_TRY(payload, st.text(2));
      out.push_back({std::move(key), position, std::move(payload)});
    }
  });
}

namespace {

struct SavedSearchRow {
  SavedSearchDetail detail;  // without items, its resume state still unparsed
  std::string resume_text;
};

// The eight columns of one saved search of that user, by position.
Result<SavedSearchRow> saved_search_row_by_id(sqlite3* db, std::string_view id, std::string_view user_id) {
  // The user id is part of the condition, so another user's search gives the same answer as an
  // unknown id.
  TOVENAL_TRY(st, Statement::prepare(db,
                                     "SELECT source, label, status, resume_state, result_count, favorite, created_at, "
                                     "updated_at FROM saved_searches WHERE id = ?1 AND user_id = ?2"));
  TOVENAL_TRY(row, st.bind({id, user_id}).step());
  if (!row) return fail(std::string(kNoRows));
  SavedSearchRow r;
  SavedSearchDetail& d = r.detail;
  d.id = std::string(id);
  // Pairs each text column with its target. The numbers follow the order of the SELECT list and
  // must change with it; 4 and 5 are missing because they are integers, read below.
  const std::pair<int, std::string*> texts[] = {{0, &d.source},      {1, &d.label},     {2, &d.status},
                                                {3, &r.resume_text}, {6, &d.createdAt}, {7, &d.updatedAt}};
  for (auto [col, field] : texts) {
    TOVENAL_TRY(v, st.text(col));
    *field = std::move(v);
  }
  TOVENAL_TRY(count, st.i64(4));
  d.resultCount = count;
  TOVENAL_TRY(favorite, st.i64(5));
  d.favorite = favorite != 0;
  return r;
}

}  // namespace

// Returns the source along with the state and leaves the items unread.
Result<SavedResumeState> load_resume_state(SearchCacheDb& cache, std::string_view id, std::string_view user_id) {
  return with_cache_lock(cache, kReadText, [&](sqlite3* db) -> Result<SavedResumeState> {
    auto row = saved_search_row_by_id(db, id, user_id);
    // The prefix goes before any failure of the row read, so a database error carries it too,
    // followed by its own message.
    if (!row) return fail("Busqueda guardada no encontrada: " + row.error());
    TOVENAL_TRY(state, records::parse_json(row->resume_text));
    return SavedResumeState{std::move(row->detail.source), std::move(state)};
  });
}

// Only fetched items are returned, while resultCount is the stored count of all items at the last
// state save: with 10 items of which 4 are pending, it can say 10 beside a list of 6. One payload
// that does not parse fails the whole load.
Result<SavedSearchDetail> load_saved_search_detail(SearchCacheDb& cache, std::string_view id,
                                                   std::string_view user_id) {
  return with_cache_lock(cache, kReadText, [&](sqlite3* db) -> Result<SavedSearchDetail> {
    auto row = saved_search_row_by_id(db, id, user_id);
    if (!row) return fail("Busqueda guardada no encontrada: " + row.error());
    SavedSearchDetail& detail = row->detail;
    TOVENAL_TRY(st, Statement::prepare(db,
                                       "SELECT payload FROM saved_search_items "
                                       "WHERE search_id = ?1 AND detail_fetched = 1 ORDER BY position"));
    st.bind({id});
    while (true) {
      TOVENAL_TRY(more, st.step());
      if (!more) break;
      TOVENAL_TRY(text, st.text(0));
      TOVENAL_TRY(payload, records::parse_json(text));
      detail.items.push_back(std::move(payload));
    }
    // Unlike a save, a load refuses a state text that is not JSON.
    TOVENAL_TRY(state, records::parse_json(row->resume_text));
    detail.resumeState = std::move(state);
    // detail is a reference into row, which a plain return would copy along with all its items.
    return std::move(detail);
  });
}

}  // namespace tovenal_desktop_lib::search_cache
