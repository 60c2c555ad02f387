#pragma once
// The frame every Discogs-side search that talks HTTP runs in: its own client, its body, the
// error end, and its registry entries taken out at the end whatever happened.
#include <chrono>
#include <functional>
#include <string>

#include "net/http_client.hpp"
#include "searches/registry.hpp"
#include "platform/result.hpp"
#include "records/search_filters.hpp"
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
  std::chrono::milliseconds request_timeout = kJobRequestTimeout;
  // Runs before the error end event (the remote hybrid search marks its saved search failed).
  std::function<void()> on_failure = {};
};

using JobBody = std::function<Result<void>(net::HttpClient& client)>;

// Runs the whole job on the calling thread.
void run_http_job(JobFrame frame, JobBody body);

// The Discogs API search.
void discogs_search_job(shell::AppHandle app, std::string search_id, std::string token,
                        records::SearchFilters filters, CancelFlag cancel);

}  // namespace tovenal_desktop_lib::searches
