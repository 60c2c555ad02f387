#pragma once
// The one frame every search job runs in: its body, the one "done" that ends it, and its registry
// entries taken out at the end whatever happened; beside it, the request time-outs of the jobs
// and the HTTP client that ends each request when the job's cancel is set.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "platform/result.hpp"
#include "searches/events.hpp"
#include "searches/registry.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib::searches {

inline constexpr std::chrono::milliseconds kJobRequestTimeout{20'000};
inline constexpr std::chrono::milliseconds kRemoteHybridRequestTimeout{240'000};

struct JobFrame {
  shell::AppHandle app;
  std::string search_id;
  CancelFlag cancel;
  // Set only for searches that also hold a session token cell in the registry.
  TokenCellRef token_cell = nullptr;
  // Runs before the error end event (a saved search is marked failed); best effort.
  std::function<void()> on_failure = {};
  // Runs before the end event, whatever ended the search (a saved search is given back).
  std::function<void()> before_end = {};
  std::string_view channel = kDiscogsSearchChannel;

  SearchEvents events() const { return SearchEvents{app, search_id, channel}; }
};

// A body reports through the frame's counters and returns how it ended, or why it failed.
using SearchBody = std::function<Result<SearchEnd>(SearchProgress& progress)>;

// One step of a body: none goes on, an end ends the run; a failure fails it (or, of kind
// Cancelled, ends it cancelled).
using SearchStep = Result<std::optional<SearchEnd>>;
inline SearchStep go_on() { return SearchStep(std::nullopt); }

// What a body returns once it finds its cancel flag set.
inline Error search_cancelled() { return fail(ErrorKind::Cancelled, "cancelled"); }

// Runs the body on the calling thread and sends its one "done": the body's end; the cancelled
// end with the counters so far for a failure of kind Cancelled (the flag, or a source's wait cut
// short); else, for a failed or throwing body, the error end.
void run_search_job(const JobFrame& frame, const SearchBody& body);

// The HTTP client of a search job: the job's own, with the given total time per request; every
// request ends within a second of the job's cancel. `ca_file` as in net::HttpClientOptions.
Result<net::HttpClient> make_job_client(std::chrono::milliseconds request_timeout, const CancelFlag& cancel,
                                        const std::string& ca_file);

}  // namespace tovenal_desktop_lib::searches
