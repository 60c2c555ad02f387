#pragma once
// Several requests in flight on one thread, over libcurl's multi interface. Transfers are set
// up exactly as the single-request client's (same options, schemes, caps and header reading),
// and share one connection cache.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "net/http_client.hpp"

namespace tovenal_desktop_lib::net {

struct HttpMultiHandle;
struct HttpMulti {
  std::unique_ptr<HttpMultiHandle> handle;
  HttpClientOptions options;
  HttpMulti();
  HttpMulti(HttpMulti&&) noexcept;
  HttpMulti& operator=(HttpMulti&&) noexcept;
  ~HttpMulti();  // unfinished transfers are dropped
};

using TransferId = uint64_t;

struct FinishedTransfer {
  TransferId id = 0;
  HttpOutcome outcome;
};

// With the options of the client whose requests these are.
Result<HttpMulti> make_http_multi(HttpClientOptions options);

// Starts one request; it makes progress while `http_multi_run` is called. A refused request
// ends at the next run with its reason.
TransferId http_multi_add(HttpMulti& multi, const HttpRequest& request);
// Transfers not yet answered by a run, refused ones included.
size_t http_multi_in_flight(const HttpMulti& multi);
// Drives the transfers, waiting at most `max_wait` for progress, and answers those that ended.
std::vector<FinishedTransfer> http_multi_run(HttpMulti& multi, std::chrono::milliseconds max_wait);

}  // namespace tovenal_desktop_lib::net
