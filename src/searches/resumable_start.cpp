#include "searches/resumable_start.hpp"

#include "platform/clock.hpp"
#include "search_cache/store.hpp"
#include "searches/start_search.hpp"

namespace tovenal_desktop_lib::searches {

Result<std::string> start_resumable_search(const shell::AppHandle& app, SearchRegistry& registry,
                                           search_cache::SearchCacheDb& cache, const ResumableStart& how,
                                           const PrepareResumable& prepare, ResumableJob job) {
  // Search ids are milliseconds since the epoch; refused before anything is written.
  if (platform::now_millis() < 0) return fail(std::string(kClockBeforeEpochText));
  ResumableRun run;
  run.resume_state = json::object();
  if (how.resume_id) {
    TOVENAL_TRY(stored, search_cache::load_resume_state(cache, *how.resume_id, how.user_id));
    if (stored.source != how.source) return fail(std::string(how.wrong_source_text));
    auto claim = claim_saved_search(*how.resume_id);
    if (!claim) return fail(std::string(how.already_running_text));
    run.claim = std::move(*claim);
    run.resumed = true;
    run.resume_state = std::move(stored.resumeState);
  }

  // What the preparation sets up reaches the job.
  auto shared = std::make_shared<ResumableRun>(std::move(run));
  bool written = false;  // the saved search was made or may have been written to
  auto started = start_search_job(
      app, registry, how.prefix, how.broken_text,
      [job = std::move(job), shared](std::string search_id, CancelFlag cancel) {
        shared->search_id = std::move(search_id);
        shared->cancel = std::move(cancel);
        job(std::move(*shared));
      },
      [&](const std::string& search_id) -> Result<void> {
        // A new saved search is made only once the search is registered, so a refused start
        // leaves none behind.
        if (!shared->resumed) {
          TOVENAL_TRY(id, search_cache::create_saved_search(cache, how.user_id, how.source, how.label));
          // Nobody else knows the new id yet, so the claim is always had.
          auto claim = claim_saved_search(id);
          if (!claim) return fail(std::string(how.already_running_text));
          shared->claim = std::move(*claim);
        }
        written = true;
        shared->search_id = search_id;
        return prepare(*shared);
      });
  if (!started) {
    // A saved search that was made or written to has no job now: it must not stay "running".
    if (written && !shared->saved_id().empty())
      (void)search_cache::mark_saved_search_failed(cache, shared->saved_id());
    shared->claim.release();
  }
  return started;
}

void run_resumable_job(const JobFrame& frame, const ResumableRun& run, const SearchBody& body) {
  JobFrame f = frame;
  f.on_failure = [&] {
    if (auto cache = f.app.state<search_cache::SearchCacheDb>())
      (void)search_cache::mark_saved_search_failed(*cache, run.saved_id());
  };
  f.before_end = [&] { run.claim.release(); };
  run_search_job(f, body);
}

}  // namespace tovenal_desktop_lib::searches
