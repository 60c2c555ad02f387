#pragma once
// The remote hybrid search: candidate pages from the catalogue service, each candidate
// completed live from Discogs, every match kept in the saved search, and the position written
// after every candidate so that a later start resumes right after it. This file owns the saved
// search's state: the start makes or takes it up, the job writes it and gives it back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/outside_settings.hpp"
#include "net/http_client.hpp"
#include "platform/result.hpp"
#include "platform/secret.hpp"
#include "records/search_filters.hpp"
#include "search_cache/db.hpp"
#include "searches/events.hpp"
#include "searches/registry.hpp"
#include "searches/resumable_start.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib::searches {

inline constexpr const char* kMessageBadSessionToken =
    "El token de sesion contiene caracteres de control no permitidos. Cierra sesion y vuelve a entrar.";
// Pages in a row that bring no candidate new to the run, after which the list is taken as walked.
inline constexpr int kStalledCandidatePages = 3;

// Where a run starts, and what its checkpoints hold.
struct RemoteHybridPosition {
  int64_t offset = 0;    // start of the current candidate page at the service
  int64_t in_page = 0;   // candidates of that page already handled
  int64_t found = 0;     // matches over all runs of the saved search
  int64_t processed = 0; // candidates taken up over all runs
};

struct RemoteHybridInputs {
  ResumableRun run;  // search id, cancel flag, the claim on the saved search
  config::OutsideSettings outside;
  records::SearchFilters filters;
  platform::Secret discogs_token;
  std::string catalog_api_url;  // the service's address, an override already applied
  TokenCellRef token_cell;
  RemoteHybridPosition position;
};

// The body; sends its "status" and "item" events and returns its end once the saved search
// holds it. A failure is the message of the error end, and the last checkpoint still points at
// the candidate that was not handled.
Result<SearchEnd> run_remote_hybrid_search(const shell::AppHandle& app, SearchProgress& progress,
                                           net::HttpClient& client, const RemoteHybridInputs& in);

// The job: the body in the resumable frame with the long-request client.
void remote_hybrid_search_job(shell::AppHandle app, RemoteHybridInputs in);

// The start: a new saved search, or one taken up again from its stored position (only its
// resume state is read). `discogs_token` is the user's, read by the command.
Result<std::string> start_remote_hybrid_search(const shell::AppHandle& app, SearchRegistry& registry,
                                               search_cache::SearchCacheDb& cache,
                                               const config::OutsideSettings& outside, records::SearchFilters filters,
                                               const std::string& user_id, platform::Secret discogs_token,
                                               const std::string& catalog_api_url, const platform::Secret& auth_token,
                                               const std::optional<std::string>& resume_search_id);

}  // namespace tovenal_desktop_lib::searches
