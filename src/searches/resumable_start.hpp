#pragma once
// The start and the frame of a search that keeps a saved search (remote hybrid, Bandcamp): the
// saved search made or taken up and claimed, its first state written, the job spawned; and at
// the job's end the claim given back before the final event, so that a resume sent as soon as
// "done" arrives is taken. A start that fails once it has made or written the saved search
// leaves it "failed", never "running" without a job.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "records/json.hpp"
#include "search_cache/db.hpp"
#include "searches/job_frame.hpp"
#include "searches/registry.hpp"
#include "searches/saved_search_claims.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib::searches {

struct ResumableStart {
  std::string_view prefix;       // of the search id
  std::string_view broken_text;  // the registry lock is broken
  std::string_view source;       // of the saved search
  std::string_view wrong_source_text;
  std::string_view already_running_text;
  std::string user_id;
  std::optional<std::string> resume_id;
  std::string label;  // of a new saved search
};

// What the job of one run is handed.
struct ResumableRun {
  std::string search_id;
  CancelFlag cancel;
  SavedSearchClaim claim;  // its saved_id names the saved search
  bool resumed = false;
  json resume_state;  // as stored; an empty object for a new search
  const std::string& saved_id() const { return claim.saved_id; }
};

// Runs with the claim held and the search id registered, before the job is spawned: writes the
// run's first resume state (and registers what else the run needs). When it fails, nothing is
// spawned.
using PrepareResumable = std::function<Result<void>(ResumableRun& run)>;
using ResumableJob = std::function<void(ResumableRun run)>;

// Reads only the stored resume state of a resumed search, never its items.
Result<std::string> start_resumable_search(const shell::AppHandle& app, SearchRegistry& registry,
                                           search_cache::SearchCacheDb& cache, const ResumableStart& how,
                                           const PrepareResumable& prepare, ResumableJob job);

// The job frame of such a run: a failed body marks the saved search failed; the claim goes back
// before the final event, however the run ended.
void run_resumable_job(const JobFrame& frame, const ResumableRun& run, const SearchBody& body);

}  // namespace tovenal_desktop_lib::searches
