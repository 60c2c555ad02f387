#include "searches/remote_hybrid_search.hpp"

#include <algorithm>

#include "platform/credentials.hpp"
#include "records/text.hpp"
#include "search_cache/store.hpp"
#include "searches/events.hpp"
#include "searches/job_frame.hpp"
#include "searches/live_details.hpp"
#include "searches/saved_search_claims.hpp"
#include "sources/catalog_candidates.hpp"

namespace tovenal_desktop_lib::searches {
namespace {

using sources::kCandidatePageSize;

json search_item_of(const records::HybridCatalogCandidate& c) {
  json item = json::object();
  item["thumb"] = c.thumb;
  item["uri"] = c.uri;
  item["title"] = c.title;
  item["artist"] = c.artist;
  item["country"] = c.country;
  item["year"] = c.year ? json(*c.year) : json(nullptr);
  return item;
}

struct RemoteSearch {
  const RemoteHybridInputs& in;
  net::HttpClient& client;
  search_cache::SearchCacheDb& cache;
  SearchProgress progress;
  LiveDetails live;
  int64_t offset = 0;
  int64_t in_page = 0;
  int64_t page_number = 0;
  int64_t total = 0;

  bool cancelled() const { return in.cancel && in.cancel->load(); }

  Result<void> checkpoint(std::string_view status) {
    json patch = json::object();
    patch["offset"] = offset;
    patch["in_page"] = in_page;
    patch["found"] = progress.found;
    patch["processed"] = progress.processed;
    patch["filters"] = records::search_filters_to_value(in.filters);
    return search_cache::save_resume_state(cache, in.saved_search_id, std::move(patch), status);
  }

  Result<void> finish(std::string_view status, std::string_view reason) {
    TOVENAL_CHECK(checkpoint(status));
    progress.done(reason);
    return {};
  }

  Result<void> cancel_at(int64_t index) {
    in_page = index;
    return finish("aborted", "cancelled");
  }

  Result<void> complete() {
    in_page = 0;
    return finish("completed", "remote_hybrid_complete");
  }

  void tested_status() const {
    progress.status(page_number, 0,
                    "Hibrido remoto · procesados " + std::to_string(progress.processed) + " de " +
                        std::to_string(total) + " · encontrados " + std::to_string(progress.found));
  }

  sources::CandidateSession session() const {
    return sources::CandidateSession{
        [this]() -> Result<std::string> {
          if (!in.token_cell) return std::string();
          TOVENAL_TRY(token, read_token_cell(*in.token_cell));
          if (records::has_control_characters(token)) {
            platform::wipe(token);
            return fail(ErrorKind::TokenRejected, kMessageBadSessionToken);
          }
          return token;
        },
        [this] { progress.status(page_number, 0, "Renovando la sesion sin detener la busqueda..."); },
    };
  }

  // Candidate `i` of the page; `stop` is set when the run has ended (cancel or result cap).
  Result<void> candidate(const records::HybridCatalogCandidate& c, int64_t i, bool& stop) {
    if (cancelled()) {
      stop = true;
      return cancel_at(i);
    }
    ++progress.processed;
    auto outcome = live.complete(c.release_id, c.thumb, search_item_of(c));
    if (!outcome) {
      // Not handled: the candidate is asked for again when the search resumes.
      --progress.processed;
      if (outcome.kind() != ErrorKind::Cancelled) return std::move(outcome).take_error();
      stop = true;
      return cancel_at(i);
    }
    switch (outcome->outcome) {
      case LiveCandidate::Outcome::FetchFailed:
        progress.status(page_number, 0,
                        "Hibrido remoto · Discogs no devolvio " + std::to_string(c.release_id) + ": " +
                            outcome->failure + ". Se sigue con el resto.");
        in_page = i + 1;
        return checkpoint("running");
      case LiveCandidate::Outcome::Rejected:
        tested_status();
        in_page = i + 1;
        return checkpoint("running");
      case LiveCandidate::Outcome::Matched:
        break;
    }
    // A release already kept (a repeated candidate, a resumed finished search) is neither
    // sent nor counted again.
    const std::string key = std::to_string(c.release_id);
    TOVENAL_TRY(known, search_cache::has_saved_search_item(cache, in.saved_search_id, key));
    if (!known) {
      std::vector<search_cache::SavedSearchItem> items{
          {key, true, records::discogs_release_to_value(outcome->row)}};
      TOVENAL_CHECK(search_cache::append_saved_search_items(cache, in.saved_search_id, items));
    }
    in_page = i + 1;
    if (!known) progress.item(outcome->row);
    tested_status();
    TOVENAL_CHECK(checkpoint("running"));
    if (!known && in.filters.tope_resultados > 0 && progress.found >= in.filters.tope_resultados) {
      stop = true;
      return finish("completed", "tope_resultados");
    }
    return {};
  }

  Result<void> run() {
    progress.status(0, 1, "Consultando candidatos en el catalogo remoto...");
    while (true) {
      if (cancelled()) return cancel_at(in_page);
      page_number = offset / kCandidatePageSize + 1;
      TOVENAL_TRY(page, sources::fetch_candidate_page(client, in.catalog_api_url, offset, in.filters, session()));
      if (page.candidates.empty()) return complete();
      total = page.total;
      const auto count = static_cast<int64_t>(page.candidates.size());
      progress.status(page_number, 0,
                      "Catalogo remoto · lote " + std::to_string(page_number) + " recibido (" +
                          std::to_string(progress.processed + std::max<int64_t>(count - in_page, 0)) + " de " +
                          std::to_string(total) +
                          " candidatos); ahora se refrescan detalles con tu token personal.");
      const int64_t skip = in_page;
      for (int64_t i = skip; i < count; ++i) {
        bool stop = false;
        TOVENAL_CHECK(candidate(page.candidates[static_cast<size_t>(i)], i, stop));
        if (stop) return {};
      }
      in_page = 0;
      // A short page with more to come moves on by what it held, so nothing is skipped.
      if (page.has_more) offset += count;
      TOVENAL_CHECK(checkpoint("running"));
      if (!page.has_more) return complete();
    }
  }
};

}  // namespace

Result<void> run_remote_hybrid_search(const shell::AppHandle& app, net::HttpClient& client,
                                      const RemoteHybridInputs& in) {
  auto cache = app.state<search_cache::SearchCacheDb>();
  if (!cache) return fail("No se pudo abrir la cache de busquedas");
  RemoteSearch s{in, client, *cache, SearchProgress{SearchEvents{app, in.search_id}},
                 live_details(client, in.discogs_token, in.filters, in.cancel.get())};
  s.offset = std::max<int64_t>(in.position.offset, 0);
  s.in_page = std::max<int64_t>(in.position.in_page, 0);
  s.progress.found = in.position.found;
  s.progress.processed = in.position.processed;
  return s.run();
}

void remote_hybrid_search_job(shell::AppHandle app, RemoteHybridInputs in) {
  JobFrame frame{app, in.search_id, in.cancel, in.token_cell, [&] {
                   if (auto cache = app.state<search_cache::SearchCacheDb>())
                     (void)search_cache::mark_saved_search_failed(*cache, in.saved_search_id);
                 }};
  run_search_job(frame, [&]() -> Result<void> {
    TOVENAL_TRY(client, make_job_client(kRemoteHybridRequestTimeout));
    return run_remote_hybrid_search(app, client, in);
  });
  release_saved_search(in.saved_search_id);
  platform::wipe(in.discogs_token);
}

}  // namespace tovenal_desktop_lib::searches
