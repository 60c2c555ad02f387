#include "searches/job_runner.hpp"

#include <exception>

#include "searches/discogs_search.hpp"
#include "searches/events.hpp"
#include "platform/credentials.hpp"

namespace tovenal_desktop_lib::searches {

namespace {

Result<void> run_body(JobFrame& frame, JobBody& body) {
  net::HttpClientOptions options;
  options.total_timeout = frame.request_timeout;
  auto client = net::make_http_client(std::move(options));
  if (!client) return std::move(client).take_error();
  // A body that throws on some unforeseen reply still ends its search with a message and
  // leaves the registry; the exception goes no further than this frame.
  try {
    return body(*client);
  } catch (const std::exception& e) {
    return fail(std::string("Error interno de la busqueda: ") + e.what());
  } catch (...) {
    return fail("Error interno de la busqueda.");
  }
}

}  // namespace

void run_http_job(JobFrame frame, JobBody body) {
  Result<void> outcome = run_body(frame, body);
  if (!outcome) {
    if (frame.on_failure) {
      try {
        frame.on_failure();
      } catch (...) {
        // Marking the search failed is best effort; the error end still goes out.
      }
    }
    json payload = json::object();
    payload["message"] = outcome.error();
    payload["reason"] = "error";
    emit_discogs_search_event(frame.app, frame.search_id, "done", std::move(payload));
  }
  if (auto registry = frame.app.state<SearchRegistry>())
    unregister_search(*registry, frame.search_id, frame.cancel, frame.token_cell);
}

void discogs_search_job(shell::AppHandle app, std::string search_id, std::string token,
                        records::SearchFilters filters, CancelFlag cancel) {
  JobFrame frame{app, search_id, cancel};
  run_http_job(std::move(frame), [&](net::HttpClient& client) {
    return run_discogs_search(app, client, token, search_id, filters, cancel);
  });
  platform::wipe(token);
}

}  // namespace tovenal_desktop_lib::searches
