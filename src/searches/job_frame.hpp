#pragma once
// The one frame every search job runs in: its body, the error end, and its registry entries
// taken out at the end whatever happened; beside it, the request time-outs of the jobs and the
// HTTP client that ends each request when the job's cancel is set.
#include <chrono>
#include <functional>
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
  std::string_view channel = kDiscogsSearchChannel;

  SearchEvents events() const { return SearchEvents{app, search_id, channel}; }
};

// Runs the body on the calling thread. A failed or throwing body ends the search with the
// error "done"; a body that succeeds has sent its own "done".
void run_search_job(const JobFrame& frame, const std::function<Result<void>()>& body);

// The HTTP client of a search job: the job's own, with the given total time per request; every
// request ends within a second of the job's cancel.
Result<net::HttpClient> make_job_client(std::chrono::milliseconds request_timeout, const CancelFlag& cancel);

}  // namespace tovenal_desktop_lib::searches
