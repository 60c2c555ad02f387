#include "search_cache/store.hpp"

#include <utility>

#include "platform/uuid.hpp"
#include "search_cache/sql.hpp"

namespace tovenal_desktop_lib::search_cache {
namespace {

constexpr std::string_view kOpenText = "No se pudo abrir la cache de busquedas";
constexpr std::string_view kUpdateText = "No se pudo actualizar la cache de busquedas";
constexpr std::string_view kSaveText = "No se pudo guardar en la cache de busquedas";
constexpr std::string_view kReadText = "No se pudo leer la cache de busquedas";

template <class T>
Error error_of(Result<T>&& r) {
  return std::move(r).take_error();
}

}  // namespace

Result<std::string> create_saved_search(SearchCacheDb& cache, std::string_view user_id, std::string_view source,
                                        std::string_view label) {
  return with_cache_lock(cache, kOpenText, [&](sqlite3* db) -> Result<std::string> {
    // Eviction and insert commit together: a refused insert must not cost the user a search.
    // IMMEDIATE takes the write lock up front, so the busy timeout covers another process.
    auto tx = Transaction::begin(db, "BEGIN IMMEDIATE");
    if (!tx) return error_of(std::move(tx));
    auto count = query_row_i64(
        db, "SELECT COUNT(*) FROM saved_searches WHERE user_id = ?1 AND source = ?2 AND favorite = 0",
        {user_id, source});
    if (!count) return error_of(std::move(count));
    if (*count >= 3) {
      // rowid breaks ties between searches changed within the same millisecond.
      auto evicted = execute(db,
                             "DELETE FROM saved_searches WHERE id = ("
                             "SELECT id FROM saved_searches WHERE user_id = ?1 AND source = ?2 AND favorite = 0 "
                             "ORDER BY updated_at ASC, rowid ASC LIMIT 1)",
                             {user_id, source});
      if (!evicted) return error_of(std::move(evicted));
    }
    std::string id = platform::random_uuid_v4();
    std::string now = now_millis_string();
    auto inserted = execute(db,
                            "INSERT INTO saved_searches (id, user_id, source, label, status, resume_state, "
                            "result_count, created_at, updated_at) "
                            "VALUES (?1, ?2, ?3, ?4, 'running', '{}', 0, ?5, ?5)",
                            {id, user_id, source, label, now});
    if (!inserted) return error_of(std::move(inserted));
    if (auto r = tx->commit(); !r) return error_of(std::move(r));
    return id;
  });
}

Result<void> mark_saved_search_failed(SearchCacheDb& cache, std::string_view id) {
  return with_cache_lock(cache, kUpdateText, [&](sqlite3* db) {
    return execute(db, "UPDATE saved_searches SET status = 'failed', updated_at = ?1 WHERE id = ?2",
                   {now_millis_string(), id});
  });
}

Result<void> save_resume_state(SearchCacheDb& cache, std::string_view id, json patch, std::string_view status) {
  return with_cache_lock(cache, kUpdateText, [&](sqlite3* db) -> Result<void> {
    auto stored = query_row_string(db, "SELECT resume_state FROM saved_searches WHERE id = ?1", {id});
    if (!stored) return error_of(std::move(stored));
    auto parsed = records::parse_json(*stored);
    json state = parsed ? std::move(*parsed) : json::object();
    if (state.is_object() && patch.is_object()) {
      for (auto it = patch.begin(); it != patch.end(); ++it) state[it.key()] = std::move(it.value());
    } else {
      state = std::move(patch);
    }
    std::string text = records::to_json_text(state);
    auto count = query_row_i64(db, "SELECT COUNT(*) FROM saved_search_items WHERE search_id = ?1", {id});
    if (!count) return error_of(std::move(count));
    return execute(db,
                   "UPDATE saved_searches SET resume_state = ?1, status = ?2, result_count = ?3, updated_at = ?4 "
                   "WHERE id = ?5",
                   {text, status, *count, now_millis_string(), id});
  });
}

Result<void> append_saved_search_items(SearchCacheDb& cache, std::string_view id,
                                       const std::vector<SavedSearchItem>& items) {
  if (items.empty()) return {};
  return with_cache_lock(cache, kSaveText, [&](sqlite3* db) -> Result<void> {
    auto tx = Transaction::begin(db);
    if (!tx) return error_of(std::move(tx));
    auto first = query_row_i64(
        db, "SELECT COALESCE(MAX(position), -1) + 1 FROM saved_search_items WHERE search_id = ?1", {id});
    if (!first) return error_of(std::move(first));
    auto insert = Statement::prepare(db,
                                     "INSERT OR IGNORE INTO saved_search_items "
                                     "(search_id, item_key, position, detail_fetched, payload) "
                                     "VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!insert) return error_of(std::move(insert));
    std::string payload;
    for (size_t i = 0; i < items.size(); ++i) {
      payload.clear();
      records::write_json(items[i].payload, payload);
      auto r = insert->bind({id, items[i].item_key, *first + static_cast<int64_t>(i),
                             int64_t{items[i].detail_fetched ? 1 : 0}, payload})
                   .run();
      if (!r) return r;
      insert->reset();
    }
    return tx->commit();
  });
}

Result<void> mark_item_detail_fetched(SearchCacheDb& cache, std::string_view id, std::string_view item_key,
                                      const json& payload) {
  return with_cache_lock(cache, kUpdateText, [&](sqlite3* db) -> Result<void> {
    std::string text = records::to_json_text(payload);
    auto r = execute(db,
                     "UPDATE saved_search_items SET detail_fetched = 1, payload = ?1 "
                     "WHERE search_id = ?2 AND item_key = ?3",
                     {text, id, item_key});
    if (!r) return r;
    if (sqlite3_changes(db) == 0)
      return fail("No se encontro el item " + std::string(item_key) + " en la busqueda " + std::string(id) +
                  " para marcarlo como completado");
    return {};
  });
}

Result<bool> has_saved_search_item(SearchCacheDb& cache, std::string_view id, std::string_view item_key) {
  return with_cache_lock(cache, kReadText, [&](sqlite3* db) -> Result<bool> {
    auto n = query_row_i64(db, "SELECT COUNT(*) FROM saved_search_items WHERE search_id = ?1 AND item_key = ?2",
                           {id, item_key});
    if (!n) return error_of(std::move(n));
    return *n > 0;
  });
}

Result<int64_t> count_fetched_items(SearchCacheDb& cache, std::string_view id) {
  return with_cache_lock(cache, kReadText, [&](sqlite3* db) {
    return query_row_i64(db, "SELECT COUNT(*) FROM saved_search_items WHERE search_id = ?1 AND detail_fetched = 1",
                         {id});
  });
}

Result<std::vector<PendingItem>> pending_detail_items(SearchCacheDb& cache, std::string_view id) {
  return with_cache_lock(cache, kReadText, [&](sqlite3* db) -> Result<std::vector<PendingItem>> {
    auto st = Statement::prepare(db,
                                 "SELECT item_key, payload FROM saved_search_items "
                                 "WHERE search_id = ?1 AND detail_fetched = 0 ORDER BY position");
    if (!st) return error_of(std::move(st));
    st->bind({id});
    std::vector<PendingItem> out;
    while (true) {
      auto row = st->step();
      if (!row) return error_of(std::move(row));
      if (!*row) return out;
      auto key = st->text(0);
      if (!key) return error_of(std::move(key));
      auto text = st->text(1);
      if (!text) return error_of(std::move(text));
      auto payload = records::parse_json(*text);
      if (!payload) return error_of(std::move(payload));
      out.push_back({std::move(*key), std::move(*payload)});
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
  auto st = Statement::prepare(db,
                               "SELECT source, label, status, resume_state, result_count, favorite, created_at, "
                               "updated_at FROM saved_searches WHERE id = ?1 AND user_id = ?2");
  if (!st) return error_of(std::move(st));
  auto row = st->bind({id, user_id}).step();
  if (!row) return error_of(std::move(row));
  if (!*row) return fail(std::string(kNoRows));
  SavedSearchRow r;
  SavedSearchDetail& d = r.detail;
  d.id = std::string(id);
  const std::pair<int, std::string*> texts[] = {{0, &d.source},      {1, &d.label},     {2, &d.status},
                                                {3, &r.resume_text}, {6, &d.createdAt}, {7, &d.updatedAt}};
  for (auto [col, field] : texts) {
    auto v = st->text(col);
    if (!v) return error_of(std::move(v));
    *field = std::move(*v);
  }
  auto count = st->i64(4);
  if (!count) return error_of(std::move(count));
  d.resultCount = *count;
  auto favorite = st->i64(5);
  if (!favorite) return error_of(std::move(favorite));
  d.favorite = *favorite != 0;
  return r;
}

}  // namespace

Result<SavedSearchDetail> load_saved_search_detail(SearchCacheDb& cache, std::string_view id,
                                                   std::string_view user_id) {
  return with_cache_lock(cache, kReadText, [&](sqlite3* db) -> Result<SavedSearchDetail> {
    auto row = saved_search_row_by_id(db, id, user_id);
    if (!row) return fail("Busqueda guardada no encontrada: " + row.error());
    SavedSearchDetail& detail = row->detail;
    auto st = Statement::prepare(db,
                                 "SELECT payload FROM saved_search_items "
                                 "WHERE search_id = ?1 AND detail_fetched = 1 ORDER BY position");
    if (!st) return error_of(std::move(st));
    st->bind({id});
    while (true) {
      auto more = st->step();
      if (!more) return error_of(std::move(more));
      if (!*more) break;
      auto text = st->text(0);
      if (!text) return error_of(std::move(text));
      auto payload = records::parse_json(*text);
      if (!payload) return error_of(std::move(payload));
      detail.items.push_back(std::move(*payload));
    }
    // Unlike a save, a load refuses a state text that is not JSON.
    auto state = records::parse_json(row->resume_text);
    if (!state) return error_of(std::move(state));
    detail.resumeState = std::move(*state);
    return std::move(detail);
  });
}

}  // namespace tovenal_desktop_lib::search_cache
