#pragma once
// The remote hybrid search: candidate pages from the catalogue service, each candidate
// completed live from Discogs, every match kept in the saved search, and the position written
// after every candidate so that a later start resumes right after it.
#include <cstdint>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "platform/result.hpp"
#include "records/search_filters.hpp"
#include "searches/registry.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib::searches {

inline constexpr const char* kMessageBadSessionToken =
    "El token de sesion contiene caracteres de control no permitidos. Cierra sesion y vuelve a entrar.";

// Where a run starts, and what its checkpoints hold.
struct RemoteHybridPosition {
  int64_t offset = 0;    // start of the current candidate page at the service
  int64_t in_page = 0;   // candidates of that page already handled
  int64_t found = 0;     // matches over all runs of the saved search
  int64_t processed = 0; // candidates taken up over all runs
};

struct RemoteHybridInputs {
  std::string search_id;
  std::string saved_search_id;
  records::SearchFilters filters;
  std::string discogs_token;
  std::string catalog_api_url;
  TokenCellRef token_cell;
  CancelFlag cancel;
  RemoteHybridPosition position;
};

// The body; sends its own "status", "item" and "done" events. A failure is the message of the
// error end, and the last checkpoint still points at the candidate that was not handled.
Result<void> run_remote_hybrid_search(const shell::AppHandle& app, net::HttpClient& client,
                                      const RemoteHybridInputs& in);

// The job of `start_remote_hybrid_search`: the body in the job frame with the long-request
// client; a failed run marks its saved search failed.
void remote_hybrid_search_job(shell::AppHandle app, RemoteHybridInputs in);

}  // namespace tovenal_desktop_lib::searches
