#include "searches/seller_verification.hpp"

#include "platform/credentials.hpp"
#include "searches/events.hpp"
#include "searches/job_frame.hpp"
#include "searches/live_details.hpp"

namespace tovenal_desktop_lib::searches {

namespace {

// The candidate's own texts that its row keeps: its listing, release id and condition.
json search_item(const records::SavedSellerCandidate& c) {
  json item = json::object();
  item["uri"] = c.uri.value_or("");
  item["thumb"] = c.thumb.value_or("");
  item["listing_id"] = c.listing_id;
  item["release_id"] = c.release_id;
  item["condition"] = c.condition ? json(*c.condition) : json(nullptr);
  return item;
}

}  // namespace

Result<void> run_verify_saved_seller_releases(const shell::AppHandle& app, net::HttpClient& client,
                                              const std::string& search_id, const std::string& token,
                                              const std::vector<records::SavedSellerCandidate>& candidates,
                                              const records::SearchFilters& filters, const CancelFlag& cancel) {
  SearchProgress progress{SearchEvents{app, search_id}};
  progress.total_items = static_cast<int64_t>(candidates.size());
  progress.status(1, 1, "Comprobando " + std::to_string(candidates.size()) + " discos guardados...");
  LiveDetails live = live_details(client, token, filters, cancel.get());
  for (const auto& c : candidates) {
    if (cancel && cancel->load()) {
      progress.done("cancelled");
      return {};
    }
    ++progress.processed;
    progress.status(1, 1);
    auto outcome = live.complete(c.release_id, c.thumb, search_item(c), c.price);
    if (!outcome) {
      if (outcome.kind() != ErrorKind::Cancelled) return std::move(outcome).take_error();
      progress.done("cancelled");
      return {};
    }
    if (outcome->outcome == LiveCandidate::Outcome::FetchFailed) {
      progress.status(1, 1,
                      "No se pudo comprobar el disco " + std::to_string(c.release_id) + ": " + outcome->failure);
      continue;
    }
    if (outcome->outcome == LiveCandidate::Outcome::Rejected) continue;
    progress.item(outcome->row);
    progress.status(1, 1);
    if (filters.tope_resultados > 0 && progress.found >= filters.tope_resultados) {
      progress.done("tope_resultados");
      return {};
    }
  }
  progress.done("end_pages");
  return {};
}

void verify_saved_seller_releases_job(shell::AppHandle app, std::string search_id, std::string token,
                                      std::vector<records::SavedSellerCandidate> candidates,
                                      records::SearchFilters filters, CancelFlag cancel) {
  run_search_job(JobFrame{app, search_id, cancel}, [&]() -> Result<void> {
    TOVENAL_TRY(client, make_job_client());
    return run_verify_saved_seller_releases(app, client, search_id, token, candidates, filters, cancel);
  });
  platform::wipe(token);
}

}  // namespace tovenal_desktop_lib::searches
