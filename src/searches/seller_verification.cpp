/*
 * Re-checks saved seller listings against live Discogs data, one after another. Each candidate
 * goes through the live details helper with its saved price and texts, and the outcome decides
 * whether it is streamed, passed over or counted as unchecked. The counters live in the shared
 * progress object and are copied into the status events, so they have to be updated before a
 * status is sent.
 */
#include "searches/seller_verification.hpp"

#include <optional>

#include "searches/events.hpp"
#include "searches/job_frame.hpp"
#include "searches/live_details.hpp"

namespace tovenal_desktop_lib::searches {

namespace {

// The candidate's own texts that its row keeps: its listing, release id and condition.
json search_item(const records::SavedSellerCandidate& c) {
  // Missing link and image become empty strings, while a missing condition is kept as an explicit
  // null.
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
  SearchProgress& progress;
  int64_t total = 0;

  json counters() const {
    json p = json::object();
    p["found"] = progress.found;
    p["processed"] = progress.processed;
    p["unchecked"] = progress.unchecked.value_or(0);
    return p;
  }
  // The message and release id appear in the event only when given. Page and page total are fixed
  // at 1, because the candidates are handled as a single page.
  void status(std::optional<std::string> message = std::nullopt, std::optional<int64_t> release_id = std::nullopt) const {
    json p = counters();
    if (message) p["message"] = std::move(*message);
    if (release_id) p["release_id"] = *release_id;
    p["page"] = 1;
    p["total_items"] = total;
    p["total_pages"] = 1;
    progress.events.status(std::move(p));
  }
};

Result<SearchEnd> run_verify_saved_seller_releases(SearchProgress& progress, net::HttpClient& client,
                                                   const std::string& api_base, const std::string& token,
                                                   const std::vector<records::SavedSellerCandidate>& candidates,
                                                   const records::SearchFilters& filters, const CancelFlag& cancel) {
  Verification v{progress, static_cast<int64_t>(candidates.size())};
  // Must be given a value before the loop, since the increment below dereferences this optional.
  progress.unchecked = 0;
  v.status("Comprobando " + std::to_string(candidates.size()) + " discos guardados...");
  LiveDetails live = live_details(client, token, filters, cancel.get(), api_base);
  // The callback refers to the verification object above, which is declared first and so outlives
  // the helper that calls it.
  live.on_retry = [&](const std::string& text) { v.status(text); };
  live.after_giving_up = " La comprobacion se detiene aqui; puedes lanzarla de nuevo cuando Discogs responda.";
  for (const auto& c : candidates) {
    if (cancel && cancel->load()) return search_cancelled();
    // Raised before the request so that the status sent next already includes the listing being
    // checked.
    ++progress.processed;
    v.status();
    auto outcome = live.complete(c.release_id, c.thumb, search_item(c), c.price);
    if (!outcome) {
      // Without an answer the listing is not checked: it does not count as processed.
      --progress.processed;
      return std::move(outcome).take_error();
    }
    // Of three candidates where one cannot be fetched, one is rejected and one passes, the
    // counters end at processed 3, unchecked 1 and found 1. The rejected one is what remains.
    if (outcome->outcome == LiveCandidate::Outcome::FetchFailed) {
      ++*progress.unchecked;
      v.status("No se pudo comprobar el disco " + std::to_string(c.release_id) + ": " + outcome->failure,
               c.release_id);
      continue;
    }
    // A listing that no longer passes gets no event of its own; the next status simply shows a
    // higher processed count.
    if (outcome->outcome == LiveCandidate::Outcome::Rejected) continue;
    // Raised before the item is built, so item numbers start at 1 and have no gaps for skipped
    // candidates.
    ++progress.found;
    json item = json::object();
    item["card"] = records::discogs_release_to_value(outcome->row);
    item["idx"] = progress.found;
    progress.events.item(std::move(item));
    v.status();
    // The listing that reaches the cap has already been sent, and the remaining candidates are not
    // fetched. Zero or less means no cap.
    if (filters.tope_resultados > 0 && progress.found >= filters.tope_resultados)
      return progress.end("tope_resultados");
  }
  return progress.end("end_pages");
}

void verify_saved_seller_releases_job(shell::AppHandle app, config::OutsideSettings outside, std::string search_id,
                                      platform::Secret token, std::vector<records::SavedSellerCandidate> candidates,
                                      records::SearchFilters filters, CancelFlag cancel) {
  run_search_job(JobFrame{app, search_id, cancel}, [&](SearchProgress& progress) -> Result<SearchEnd> {
    // A client that cannot be made fails the body before any status is sent from it.
    TOVENAL_TRY(client, make_job_client(kJobRequestTimeout, cancel, outside.ca_file));
    return run_verify_saved_seller_releases(progress, client, outside.discogs_api_url, token.text(), candidates,
                                            filters, cancel);
  });
}

}  // namespace tovenal_desktop_lib::searches
