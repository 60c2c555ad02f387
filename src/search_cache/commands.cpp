#include "search_cache/commands.hpp"

#include <algorithm>
#include <utility>

#include "search_cache/sql.hpp"

namespace tovenal_desktop_lib::search_cache {
namespace {

constexpr std::string_view kReadText = "No se pudo leer la cache de busquedas";
constexpr std::string_view kUpdateText = "No se pudo actualizar la cache de busquedas";
constexpr std::string_view kDeleteText = "No se pudo borrar la busqueda guardada";
constexpr std::string_view kSellerBeginText = "No se pudo abrir la cache de vendedores";
constexpr std::string_view kSellerCheckpointText = "No se pudo guardar el progreso del vendedor";
constexpr std::string_view kSellerCompleteText = "No se pudo completar la cache del vendedor";
constexpr std::string_view kSellerDeleteText = "No se pudo borrar la cache del vendedor";

// A stored refresh goes on up to this page; a later begin starts it over.
constexpr int64_t kLastResumablePage = 100;

template <class T>
Error error_of(Result<T>&& r) {
  return std::move(r).take_error();
}

Result<SavedSearchSummary> saved_search_summary_rows_next(const Statement& st) {
  SavedSearchSummary s;
  const std::pair<int, std::string*> texts[] = {{0, &s.id},        {1, &s.source},    {2, &s.label},
                                                {3, &s.status},    {6, &s.createdAt}, {7, &s.updatedAt}};
  for (auto [col, field] : texts) {
    auto v = st.text(col);
    if (!v) return error_of(std::move(v));
    *field = std::move(*v);
  }
  auto count = st.i64(4);
  if (!count) return error_of(std::move(count));
  s.resultCount = *count;
  auto favorite = st.i64(5);
  if (!favorite) return error_of(std::move(favorite));
  s.favorite = *favorite != 0;
  return s;
}

struct SellerRefreshJobRow {
  int64_t next_page = 1;
  int64_t total_pages = 0;
  std::string status;
  std::string started_at;
};

// The stored job, none when there is no row.
Result<std::optional<SellerRefreshJobRow>> seller_refresh_job_row(sqlite3* db, std::string_view user_id,
                                                                  std::string_view seller_username) {
  auto st = Statement::prepare(db,
                               "SELECT next_page, total_pages, status, started_at FROM seller_refresh_jobs "
                               "WHERE user_id = ?1 AND seller_username = ?2");
  if (!st) return error_of(std::move(st));
  auto row = st->bind({user_id, seller_username}).step();
  if (!row) return error_of(std::move(row));
  if (!*row) return std::optional<SellerRefreshJobRow>{};
  SellerRefreshJobRow job;
  auto next = st->i64(0);
  if (!next) return error_of(std::move(next));
  auto total = st->i64(1);
  if (!total) return error_of(std::move(total));
  auto status = st->text(2);
  if (!status) return error_of(std::move(status));
  auto started = st->text(3);
  if (!started) return error_of(std::move(started));
  return std::optional<SellerRefreshJobRow>{SellerRefreshJobRow{*next, *total, std::move(*status), std::move(*started)}};
}

}  // namespace

Result<std::vector<SavedSearchSummary>> list_saved_searches(std::string_view user_id, std::string_view source,
                                                            SearchCacheDb& cache) {
  return with_cache_lock(cache, kReadText, [&](sqlite3* db) -> Result<std::vector<SavedSearchSummary>> {
    // rowid breaks ties between searches changed within the same millisecond: later first.
    auto st = Statement::prepare(db,
                                 "SELECT id, source, label, status, result_count, favorite, created_at, updated_at "
                                 "FROM saved_searches WHERE user_id = ?1 AND source = ?2 "
                                 "ORDER BY favorite DESC, updated_at DESC, rowid DESC");
    if (!st) return error_of(std::move(st));
    st->bind({user_id, source});
    std::vector<SavedSearchSummary> out;
    while (true) {
      auto row = st->step();
      if (!row) return error_of(std::move(row));
      if (!*row) return out;
      auto summary = saved_search_summary_rows_next(*st);
      if (!summary) return error_of(std::move(summary));
      out.push_back(std::move(*summary));
    }
  });
}

Result<SavedSearchDetail> load_saved_search(std::string_view search_id, std::string_view user_id,
                                            SearchCacheDb& cache) {
  return load_saved_search_detail(cache, search_id, user_id);
}

Result<void> delete_saved_search(std::string_view search_id, std::string_view user_id, SearchCacheDb& cache) {
  return with_cache_lock(cache, kDeleteText, [&](sqlite3* db) {
    return execute(db, "DELETE FROM saved_searches WHERE id = ?1 AND user_id = ?2", {search_id, user_id});
  });
}

Result<void> set_saved_search_favorite(std::string_view search_id, std::string_view user_id, bool favorite,
                                       SearchCacheDb& cache) {
  // updated_at stays: a star neither moves a search within its group nor renews it.
  return with_cache_lock(cache, kUpdateText, [&](sqlite3* db) {
    return execute(db, "UPDATE saved_searches SET favorite = ?1 WHERE id = ?2 AND user_id = ?3",
                   {int64_t{favorite ? 1 : 0}, search_id, user_id});
  });
}

Result<std::optional<std::string>> find_running_saved_search(std::string_view user_id, std::string_view source,
                                                             SearchCacheDb& cache) {
  return with_cache_lock(cache, kReadText, [&](sqlite3* db) -> Result<std::optional<std::string>> {
    auto st = Statement::prepare(db,
                                 "SELECT id FROM saved_searches WHERE user_id = ?1 AND source = ?2 "
                                 "AND status = 'running' ORDER BY updated_at DESC, rowid DESC LIMIT 1");
    if (!st) return error_of(std::move(st));
    auto row = st->bind({user_id, source}).step();
    if (!row) return error_of(std::move(row));
    if (!*row) return std::optional<std::string>{};
    auto id = st->text(0);
    if (!id) return error_of(std::move(id));
    return std::optional<std::string>{std::move(*id)};
  });
}

Result<SellerRefreshState> begin_or_resume_seller_refresh(std::string_view user_id, std::string_view seller_username,
                                                          std::string_view started_at, SearchCacheDb& cache) {
  return with_cache_lock(cache, kSellerBeginText, [&](sqlite3* db) -> Result<SellerRefreshState> {
    auto tx = Transaction::begin(db);
    if (!tx) return error_of(std::move(tx));
    auto job = seller_refresh_job_row(db, user_id, seller_username);
    if (!job) return error_of(std::move(job));
    SellerRefreshState state;
    state.sellerUsername = std::string(seller_username);
    if (*job && (*job)->status == "running" && (*job)->next_page <= kLastResumablePage) {
      state.nextPage = std::max<int64_t>((*job)->next_page, 1);
      state.totalPages = (*job)->total_pages;
      state.startedAt = std::move((*job)->started_at);
    } else {
      if (*job) {
        auto removed = execute(db, "DELETE FROM seller_refresh_jobs WHERE user_id = ?1 AND seller_username = ?2",
                               {user_id, seller_username});
        if (!removed) return error_of(std::move(removed));
      }
      auto inserted = execute(db,
                              "INSERT INTO seller_refresh_jobs (user_id, seller_username, next_page, total_pages, "
                              "status, started_at, updated_at) VALUES (?1, ?2, 1, 0, 'running', ?3, ?4)",
                              {user_id, seller_username, started_at, now_millis_string()});
      if (!inserted) return error_of(std::move(inserted));
      state.nextPage = 1;
      state.totalPages = 0;
      state.startedAt = std::string(started_at);
    }
    auto seen = query_row_i64(db, "SELECT COUNT(*) FROM seller_refresh_seen WHERE user_id = ?1 AND seller_username = ?2",
                              {user_id, seller_username});
    if (!seen) return error_of(std::move(seen));
    state.seenCount = *seen;
    if (auto r = tx->commit(); !r) return error_of(std::move(r));
    return state;
  });
}

Result<void> checkpoint_seller_refresh(std::string_view user_id, std::string_view seller_username, int64_t next_page,
                                       int64_t total_pages, const std::vector<int64_t>& listing_ids,
                                       SearchCacheDb& cache) {
  return with_cache_lock(cache, kSellerCheckpointText, [&](sqlite3* db) -> Result<void> {
    auto tx = Transaction::begin(db);
    if (!tx) return error_of(std::move(tx));
    auto insert = Statement::prepare(db,
                                     "INSERT OR IGNORE INTO seller_refresh_seen (user_id, seller_username, listing_id) "
                                     "VALUES (?1, ?2, ?3)");
    if (!insert) return error_of(std::move(insert));
    for (int64_t listing_id : listing_ids) {
      if (auto r = insert->bind({user_id, seller_username, listing_id}).run(); !r) return r;
      insert->reset();
    }
    auto updated = execute(db,
                           "UPDATE seller_refresh_jobs SET next_page = ?1, total_pages = ?2, status = 'running', "
                           "updated_at = ?3 WHERE user_id = ?4 AND seller_username = ?5",
                           {std::max<int64_t>(next_page, 1), total_pages, now_millis_string(), user_id,
                            seller_username});
    if (!updated) return updated;
    return tx->commit();
  });
}

Result<void> complete_seller_refresh(std::string_view user_id, std::string_view seller_username,
                                     SearchCacheDb& cache) {
  return with_cache_lock(cache, kSellerCompleteText, [&](sqlite3* db) {
    return execute(db,
                   "UPDATE seller_refresh_jobs SET status = 'completed', updated_at = ?1 "
                   "WHERE user_id = ?2 AND seller_username = ?3",
                   {now_millis_string(), user_id, seller_username});
  });
}

Result<void> delete_seller_refresh_cache(std::string_view user_id, std::string_view seller_username,
                                         SearchCacheDb& cache) {
  return with_cache_lock(cache, kSellerDeleteText, [&](sqlite3* db) {
    return execute(db, "DELETE FROM seller_refresh_jobs WHERE user_id = ?1 AND seller_username = ?2",
                   {user_id, seller_username});
  });
}

}  // namespace tovenal_desktop_lib::search_cache
