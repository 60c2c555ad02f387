#include "searches/seller_verification.hpp"

#include <optional>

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

// The counters of every event: `unchecked` counts the listings whose release Discogs refused,
// which the interface keeps apart from those that no longer pass.
struct Verification {
  SearchEvents events;
  int64_t total = 0;
  int64_t found = 0;
  int64_t processed = 0;
  int64_t unchecked = 0;

  json counters() const {
    json p = json::object();
    p["found"] = found;
    p["processed"] = processed;
    p["unchecked"] = unchecked;
    return p;
  }
  void status(std::optional<std::string> message = std::nullopt, std::optional<int64_t> release_id = std::nullopt) const {
    json p = counters();
    if (message) p["message"] = std::move(*message);
    if (release_id) p["release_id"] = *release_id;
    p["page"] = 1;
    p["total_items"] = total;
    p["total_pages"] = 1;
    events.status(std::move(p));
  }
  Result<void> done(std::string_view reason) const {
    json p = counters();
    p["reason"] = reason;
    events.done(std::move(p));
    return {};
  }
};

Result<void> run_verify_saved_seller_releases(const shell::AppHandle& app, net::HttpClient& client,
                                              const std::string& search_id, const std::string& token,
                                              const std::vector<records::SavedSellerCandidate>& candidates,
                                              const records::SearchFilters& filters, const CancelFlag& cancel) {
  Verification v{SearchEvents{app, search_id}, static_cast<int64_t>(candidates.size())};
  v.status("Comprobando " + std::to_string(candidates.size()) + " discos guardados...");
  LiveDetails live = live_details(client, token, filters, cancel.get());
  live.on_retry = [&](const std::string& text) { v.status(text); };
  for (const auto& c : candidates) {
    if (cancel && cancel->load()) return v.done("cancelled");
    ++v.processed;
    v.status();
    auto outcome = live.complete(c.release_id, c.thumb, search_item(c), c.price);
    if (!outcome) {
      // Without an answer the listing is not checked: it does not count as processed.
      --v.processed;
      if (outcome.kind() != ErrorKind::Cancelled) return std::move(outcome).take_error();
      return v.done("cancelled");
    }
    if (outcome->outcome == LiveCandidate::Outcome::FetchFailed) {
      ++v.unchecked;
      v.status("No se pudo comprobar el disco " + std::to_string(c.release_id) + ": " + outcome->failure,
               c.release_id);
      continue;
    }
    if (outcome->outcome == LiveCandidate::Outcome::Rejected) continue;
    ++v.found;
    json item = json::object();
    item["card"] = records::discogs_release_to_value(outcome->row);
    item["idx"] = v.found;
    v.events.item(std::move(item));
    v.status();
    if (filters.tope_resultados > 0 && v.found >= filters.tope_resultados) return v.done("tope_resultados");
  }
  return v.done("end_pages");
}

void verify_saved_seller_releases_job(shell::AppHandle app, std::string search_id, platform::Secret token,
                                      std::vector<records::SavedSellerCandidate> candidates,
                                      records::SearchFilters filters, CancelFlag cancel) {
  run_search_job(JobFrame{app, search_id, cancel}, [&]() -> Result<void> {
    TOVENAL_TRY(client, make_job_client(kJobRequestTimeout, cancel));
    return run_verify_saved_seller_releases(app, client, search_id, token.text(), candidates, filters, cancel);
  });
}

}  // namespace tovenal_desktop_lib::searches
