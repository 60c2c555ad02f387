/*
 * Serves a user's saved searches (list, load, star, delete, find the running one) and keeps the
 * progress of paged seller refreshes in the cache database. The functions that run SQL here do so
 * inside with_cache_lock, each passing the error text for its own action. A refresh calls
 * begin_or_resume_seller_refresh first, then checkpoint_seller_refresh as pages are done, then
 * complete_seller_refresh. The job row holds the next page and the status, while
 * seller_refresh_seen collects the listing ids met so far. The status decides whether a later
 * begin resumes or starts over.
 */
#include "search_cache/commands.hpp"

#include <algorithm>
#include <utility>

#include "search_cache/sql.hpp"
#include "search_cache/store.hpp"

namespace tovenal_desktop_lib::search_cache {
namespace {

constexpr std::string_view kBandcampSource = "bandcamp";
constexpr std::string_view kDeleteText = "No se pudo borrar la busqueda guardada";
constexpr std::string_view kSellerBeginText = "No se pudo abrir la cache de vendedores";
constexpr std::string_view kSellerCheckpointText = "No se pudo guardar el progreso del vendedor";
constexpr std::string_view kSellerCompleteText = "No se pudo completar la cache del vendedor";
constexpr std::string_view kSellerDeleteText = "No se pudo borrar la cache del vendedor";

// A stored refresh goes on up to this page; a later begin starts it over.
constexpr int64_t kLastResumablePage = 100;

// Reads the row the statement stands on and does not step it, so the caller must have stepped to a
// row first. The column numbers follow the SELECT in list_saved_searches and must change together
// with it: 4 and 5 are the integers, the rest texts.
Result<SavedSearchSummary> saved_search_summary_rows_next(const Statement& st) {
  SavedSearchSummary s;
  const std::pair<int, std::string*> texts[] = {{0, &s.id},        {1, &s.source},    {2, &s.label},
                                                {3, &s.status},    {6, &s.createdAt}, {7, &s.updatedAt}};
  for (auto [col, field] : texts) {
    TOVENAL_TRY(v, st.text(col));
    *field = std::move(v);
  }
  TOVENAL_TRY(count, st.i64(4));
  s.resultCount = count;
  TOVENAL_TRY(favorite, st.i64(5));
  s.favorite = favorite != 0;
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
  TOVENAL_TRY(st, Statement::prepare(db,
                                     "SELECT next_page, total_pages, status, started_at FROM seller_refresh_jobs "
                                     "WHERE user_id = ?1 AND seller_username = ?2"));
  TOVENAL_TRY(row, st.bind({user_id, seller_username}).step());
  if (!row) return std::optional<SellerRefreshJobRow>{};
  SellerRefreshJobRow job;
  TOVENAL_TRY(next, st.i64(0));
  TOVENAL_TRY(total, st.i64(1));
  TOVENAL_TRY(status, st.text(2));
  TOVENAL_TRY(started, st.text(3));
  return std::optional<SellerRefreshJobRow>{SellerRefreshJobRow{next, total, std::move(status), std::move(started)}};
}

}  // namespace

// Starred searches come first, and within each group the latest updated. All rows are read before
// the counts are fetched in a second pass, and only Bandcamp searches get counts.
Result<std::vector<SavedSearchSummary>> list_saved_searches(std::string_view user_id, std::string_view source,
                                                            SearchCacheDb& cache) {
  return with_cache_lock(cache, kReadText, [&](sqlite3* db) -> Result<std::vector<SavedSearchSummary>> {
    // rowid breaks ties between searches changed within the same millisecond: later first.
    TOVENAL_TRY(st,
                Statement::prepare(db,
                                   "SELECT id, source, label, status, result_count, favorite, created_at, updated_at "
                                   "FROM saved_searches WHERE user_id = ?1 AND source = ?2 "
                                   "ORDER BY favorite DESC, updated_at DESC, rowid DESC"));
    st.bind({user_id, source});
    std::vector<SavedSearchSummary> out;
    while (true) {
      TOVENAL_TRY(row, st.step());
      if (!row) break;
      TOVENAL_TRY(summary, saved_search_summary_rows_next(st));
      out.push_back(std::move(summary));
    }
    // A Bandcamp search keeps releases pending; its counts are read here, under the same hold of
    // the lock, so that the list costs the page one call however many releases the searches hold.
    for (auto& s : out) {
      if (s.source != kBandcampSource) continue;
      TOVENAL_TRY(fetched, fetched_item_count(db, s.id));
      TOVENAL_TRY(pending, pending_item_count(db, s.id));
      s.counts = ItemCounts{fetched, pending};
    }
    return out;
  });
}

Result<SavedSearchDetail> load_saved_search(std::string_view search_id, std::string_view user_id,
                                            SearchCacheDb& cache) {
  return load_saved_search_detail(cache, search_id, user_id);
}

Result<void> delete_saved_search(std::string_view search_id, std::string_view user_id, SearchCacheDb& cache) {
  return with_cache_lock(cache, kDeleteText, [&](sqlite3* db) {
    // The user id is part of the condition, so the id of another user's search matches no row.
    return execute(db, "DELETE FROM saved_searches WHERE id = ?1 AND user_id = ?2", {search_id, user_id});
  });
}

Result<void> set_saved_search_favorite(std::string_view search_id, std::string_view user_id, bool favorite,
                                       SearchCacheDb& cache) {
  // updated_at stays: a star neither moves a search within its group nor renews it.
  return with_cache_lock(cache, kUpdateText, [&](sqlite3* db) {
    // The flag is stored as the integer 1 or 0, which the list reads back as non-zero or zero. As
    // in the delete, the user id limits the change to the user's own search.
    return execute(db, "UPDATE saved_searches SET favorite = ?1 WHERE id = ?2 AND user_id = ?3",
                   {int64_t{favorite ? 1 : 0}, search_id, user_id});
  });
}

// When several searches are running, the one updated last is returned, with rowid settling ties.
// Having none is a normal result, not an error.
Result<std::optional<std::string>> find_running_saved_search(std::string_view user_id, std::string_view source,
                                                             SearchCacheDb& cache) {
  return with_cache_lock(cache, kReadText, [&](sqlite3* db) -> Result<std::optional<std::string>> {
    TOVENAL_TRY(st, Statement::prepare(db,
                                       "SELECT id FROM saved_searches WHERE user_id = ?1 AND source = ?2 "
                                       "AND status = ?3 ORDER BY updated_at DESC, rowid DESC LIMIT 1"));
    TOVENAL_TRY(row, st.bind({user_id, source, saved_status_text(SavedStatus::Running)}).step());
    if (!row) return std::optional<std::string>{};
    TOVENAL_TRY(id, st.text(0));
    return std::optional<std::string>{std::move(id)};
  });
}

// Returns where a refresh should go on. A running job stored at page 37 resumes there with its own
// start time, and the started_at passed in is not used. With no job, or one that cannot be
// resumed, a new row is written and the refresh starts at page 1 with the caller's started_at.
// Reading, replacing and counting share one transaction, so the state returned matches what is
// stored.
Result<SellerRefreshState> begin_or_resume_seller_refresh(std::string_view user_id, std::string_view seller_username,
                                                          std::string_view started_at, SearchCacheDb& cache) {
  return with_cache_lock(cache, kSellerBeginText, [&](sqlite3* db) -> Result<SellerRefreshState> {
    TOVENAL_TRY(tx, Transaction::begin(db));
    TOVENAL_TRY(job, seller_refresh_job_row(db, user_id, seller_username));
    SellerRefreshState state;
    state.sellerUsername = std::string(seller_username);
    // Both conditions matter: a completed job starts over, and so does a running one whose next
    // page is 101.
    if (job && job->status == "running" && job->next_page <= kLastResumablePage) {
      // Pages count from 1, so a stored value below that is raised to 1.
      state.nextPage = std::max<int64_t>(job->next_page, 1);
      state.totalPages = job->total_pages;
      state.startedAt = std::move(job->started_at);
    } else {
      // The INSERT below has no conflict clause, so the old row is removed first and the pair of
      // user and seller keeps a single job.
      if (job) {
        TOVENAL_CHECK(execute(db, "DELETE FROM seller_refresh_jobs WHERE user_id = ?1 AND seller_username = ?2",
                              {user_id, seller_username}));
      }
      // The total stays 0 until a checkpoint stores the real one. The word 'running' must remain
      // the same as the one tested above, or no job would ever resume.
      TOVENAL_CHECK(execute(db,
                            "INSERT INTO seller_refresh_jobs (user_id, seller_username, next_page, total_pages, "
                            "status, started_at, updated_at) VALUES (?1, ?2, 1, 0, 'running', ?3, ?4)",
                            {user_id, seller_username, started_at, now_millis_string()}));
      state.nextPage = 1;
      state.totalPages = 0;
      state.startedAt = std::string(started_at);
    }
    // Counted after any replacement of the job row, so the number belongs to the job being
    // returned.
    TOVENAL_TRY(
        seen, query_row_i64(db, "SELECT COUNT(*) FROM seller_refresh_seen WHERE user_id = ?1 AND seller_username = ?2",
                            {user_id, seller_username}));
    state.seenCount = seen;
    TOVENAL_CHECK(tx.commit());
    return state;
  });
}

// Records the listings of a finished page and moves the job on, in one transaction. Otherwise a
// failure between the two could leave next_page past listings that were never recorded, and a
// resumed refresh would skip them.
Result<void> checkpoint_seller_refresh(std::string_view user_id, std::string_view seller_username, int64_t next_page,
                                       int64_t total_pages, const std::vector<int64_t>& listing_ids,
                                       SearchCacheDb& cache) {
  return with_cache_lock(cache, kSellerCheckpointText, [&](sqlite3* db) -> Result<void> {
    TOVENAL_TRY(tx, Transaction::begin(db));
    // OR IGNORE lets a listing that is already recorded pass without an error, as when a page is
    // fetched again or a listing moves to another page meanwhile.
    TOVENAL_TRY(insert,
                Statement::prepare(db,
                                   "INSERT OR IGNORE INTO seller_refresh_seen (user_id, seller_username, listing_id) "
                                   "VALUES (?1, ?2, ?3)"));
    for (int64_t listing_id : listing_ids) {
      if (auto r = insert.bind({user_id, seller_username, listing_id}).run(); !r) return r;
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
      // must come before the next turn of the loop.
      insert.reset();
    }
    // This only updates, so begin_or_resume_seller_refresh must have created the row; without one
    // the statement changes nothing. It also sets the status back to running, which keeps the job
    // resumable.
    auto updated = execute(db,
                           "UPDATE seller_refresh_jobs SET next_page = ?1, total_pages = ?2, status = 'running', "
                           "updated_at = ?3 WHERE user_id = ?4 AND seller_username = ?5",
                           {std::max<int64_t>(next_page, 1), total_pages, now_millis_string(), user_id,
                            seller_username});
    if (!updated) return updated;
    // Last on purpose: the ids and the new page become permanent together, or not at all.
    return tx.commit();
  });
}

// Keeps the job row and changes only its status and time. The next begin then finds a job that is
// not running and starts again at page 1.
Result<void> complete_seller_refresh(std::string_view user_id, std::string_view seller_username,
                                     SearchCacheDb& cache) {
  return with_cache_lock(cache, kSellerCompleteText, [&](sqlite3* db) {
    return execute(db,
                   "UPDATE seller_refresh_jobs SET status = 'completed', updated_at = ?1 "
                   "WHERE user_id = ?2 AND seller_username = ?3",
                   {now_millis_string(), user_id, seller_username});
  });
}

// With the job row gone, the next begin finds nothing to resume and starts at page 1, whatever
// page had been reached.
Result<void> delete_seller_refresh_cache(std::string_view user_id, std::string_view seller_username,
                                         SearchCacheDb& cache) {
  return with_cache_lock(cache, kSellerDeleteText, [&](sqlite3* db) {
    return execute(db, "DELETE FROM seller_refresh_jobs WHERE user_id = ?1 AND seller_username = ?2",
                   {user_id, seller_username});
  });
}

}  // namespace tovenal_desktop_lib::search_cache
