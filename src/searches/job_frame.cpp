#include "searches/job_frame.hpp"

#include <exception>

namespace tovenal_desktop_lib::searches {

namespace {

Result<SearchEnd> run_guarded(const SearchBody& body, SearchProgress& progress) {
  // A body that throws on some unforeseen reply still ends its search with a message and
  // leaves the registry; the exception goes no further than this frame.
  try {
    return body(progress);
  } catch (const std::exception& e) {
    return fail(std::string("Error interno de la busqueda: ") + e.what());
  } catch (...) {
    return fail("Error interno de la busqueda.");
  }
}

}  // namespace

void run_search_job(const JobFrame& frame, const SearchBody& body) {
  SearchProgress progress{frame.events()};
  Result<SearchEnd> outcome = run_guarded(body, progress);
  if (!outcome && outcome.kind() == ErrorKind::Cancelled) outcome = progress.end(kCancelledReason);
  if (!outcome && frame.on_failure) {
    try {
      frame.on_failure();
    } catch (...) {
      // Marking the search failed is best effort; the error end still goes out.
    }
  }
  if (frame.before_end) frame.before_end();
  if (outcome) progress.events.done(std::move(outcome->payload));
  else progress.events.fail(outcome.error());
  if (auto registry = frame.app.state<SearchRegistry>())
    unregister_search(*registry, frame.search_id, frame.cancel, frame.token_cell);
}

Result<net::HttpClient> make_job_client(std::chrono::milliseconds request_timeout, const CancelFlag& cancel,
                                        const std::string& ca_file) {
  net::HttpClientOptions options;
  options.total_timeout = request_timeout;
  options.cancel = cancel.get();
  options.ca_file = ca_file;
  return net::make_http_client(std::move(options));
}

}  // namespace tovenal_desktop_lib::searches
