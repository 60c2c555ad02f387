#include "searches/remote_hybrid_search.hpp"

#include <algorithm>
#include <unordered_set>

#include "records/text.hpp"
#include "search_cache/store.hpp"
#include "searches/events.hpp"
#include "searches/job_frame.hpp"
#include "searches/live_details.hpp"
#include "sources/catalog_candidates.hpp"

namespace tovenal_desktop_lib::searches {
namespace {

using search_cache::SavedStatus;
using sources::kCandidatePageSize;

constexpr const char* kSavedSource = "discogs";
constexpr const char* kMiddleDot = "\xC2\xB7";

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

json position_state(const RemoteHybridPosition& at, const records::SearchFilters& filters) {
  json patch = json::object();
  patch["offset"] = at.offset;
  patch["in_page"] = at.in_page;
  patch["found"] = at.found;
  patch["processed"] = at.processed;
  patch["filters"] = records::search_filters_to_value(filters);
  return patch;
}

struct RemoteSearch {
  const RemoteHybridInputs& in;
  net::HttpClient& client;
  search_cache::SearchCacheDb& cache;
  SearchProgress& progress;
  LiveDetails live;
  int64_t offset = 0;
  int64_t in_page = 0;
  int64_t page_number = 0;
  int64_t total = 0;
  // Release ids of the candidates this run was given, to tell a list that stopped moving.
  std::unordered_set<int64_t> seen{};
  int stalled_pages = 0;

  const std::string& saved_id() const { return in.run.saved_id(); }
  bool cancelled() const { return in.run.cancel && in.run.cancel->load(); }

  Result<void> checkpoint(SavedStatus status) {
    return search_cache::save_resume_state(
        cache, saved_id(), position_state({offset, in_page, progress.found, progress.processed}, in.filters), status);
  }

  Result<SearchEnd> finish(std::string_view reason) {
    TOVENAL_CHECK(checkpoint(SavedStatus::Completed));
    return progress.end(reason);
  }

  // The run stops before candidate `index`: the saved search says so before the cancelled end.
  Error cancel_at(int64_t index) {
    in_page = index;
    if (auto saved = checkpoint(SavedStatus::Aborted); !saved) return std::move(saved).take_error();
    return search_cancelled();
  }

  Result<SearchEnd> complete() {
    in_page = 0;
    return finish("remote_hybrid_complete");
  }

  void remote_status(const std::string& text) const {
    progress.status(page_number, 0, std::string("Hibrido remoto ") + kMiddleDot + " " + text);
  }

  void tested_status() const {
    remote_status("procesados " + std::to_string(progress.processed) + " de " + std::to_string(total) + " " +
                  kMiddleDot + " encontrados " + std::to_string(progress.found));
  }

  sources::CandidateSession session() const {
    return sources::CandidateSession{
        [this]() -> Result<platform::Secret> {
          if (!in.token_cell) return platform::Secret();
          TOVENAL_TRY(token, read_token_cell(*in.token_cell));
          if (records::has_control_characters(token.text()))
            return fail(ErrorKind::TokenRejected, kMessageBadSessionToken);
          return token;
        },
        [this] { progress.status(page_number, 0, "Renovando la sesion sin detener la busqueda..."); },
    };
  }

  // Candidate `i` of the page; a cancel or the result cap ends the run.
  SearchStep candidate(const records::HybridCatalogCandidate& c, int64_t i) {
    if (cancelled()) return cancel_at(i);
    ++progress.processed;
    auto outcome = live.complete(c.release_id, c.thumb, search_item_of(c));
    if (!outcome) {
      // Not answered: the last checkpoint still points here, so a resume asks for it again.
      --progress.processed;
      if (outcome.kind() == ErrorKind::TokenRejected) return std::move(outcome).take_error();
      if (outcome.kind() != ErrorKind::Cancelled)
        return fail(outcome.kind(), outcome.error() + " Al reanudar la busqueda se vuelve a pedir este disco.");
      return cancel_at(i);
    }
    switch (outcome->outcome) {
      case LiveCandidate::Outcome::FetchFailed:
        remote_status("Discogs no devolvio " + std::to_string(c.release_id) + ": " + outcome->failure +
                      ". Se sigue con el resto.");
        in_page = i + 1;
        TOVENAL_CHECK(checkpoint(SavedStatus::Running));
        return go_on();
      case LiveCandidate::Outcome::Rejected:
        tested_status();
        in_page = i + 1;
        TOVENAL_CHECK(checkpoint(SavedStatus::Running));
        return go_on();
      case LiveCandidate::Outcome::Matched:
        break;
    }
    // A release already kept (a repeated candidate, a resumed finished search) is neither
    // sent nor counted again.
    const std::string key = std::to_string(c.release_id);
    TOVENAL_TRY(known, search_cache::has_saved_search_item(cache, saved_id(), key));
    in_page = i + 1;
    if (known) {
      tested_status();
      TOVENAL_CHECK(checkpoint(SavedStatus::Running));
      return go_on();
    }
    ++progress.found;
    // Kept and counted in one write, and only then sent: a stop in between can lose the event
    // (the saved search still holds the match), never count or send the match twice.
    std::vector<search_cache::SavedSearchItem> items{{key, true, records::discogs_release_to_value(outcome->row)}};
    TOVENAL_CHECK(search_cache::append_items_and_save_resume_state(
        cache, saved_id(), items, position_state({offset, in_page, progress.found, progress.processed}, in.filters),
        SavedStatus::Running));
    progress.send_item(outcome->row);
    tested_status();
    if (in.filters.tope_resultados > 0 && progress.found >= in.filters.tope_resultados) {
      TOVENAL_TRY(end, finish("tope_resultados"));
      return SearchStep(std::move(end));
    }
    return go_on();
  }

  // Which candidates of the page are new to this run; a service that keeps answering "has_more"
  // with the same page (or past its own total) would otherwise be paged for ever.
  std::vector<bool> new_to_run(const sources::CandidatePage& page) {
    std::vector<bool> fresh;
    fresh.reserve(page.candidates.size());
    bool any = false;
    for (const auto& c : page.candidates) {
      fresh.push_back(seen.insert(c.release_id).second);
      any = any || fresh.back();
    }
    stalled_pages = any ? 0 : stalled_pages + 1;
    return fresh;
  }

  Result<SearchEnd> run() {
    progress.status(0, 1, "Consultando candidatos en el catalogo remoto...");
    while (true) {
      if (cancelled()) return cancel_at(in_page);
      page_number = offset / kCandidatePageSize + 1;
      auto fetched = sources::fetch_candidate_page(client, in.catalog_api_url, offset, in.filters, session());
      if (!fetched && fetched.kind() == ErrorKind::Cancelled) return cancel_at(in_page);
      TOVENAL_TRY(page, std::move(fetched));
      if (page.candidates.empty()) return complete();
      total = page.total;
      progress.total_items = total > 0 ? std::optional<int64_t>(total) : std::nullopt;
      const auto count = static_cast<int64_t>(page.candidates.size());
      const std::vector<bool> fresh = new_to_run(page);
      progress.status(page_number, 0,
                      "Catalogo remoto " + std::string(kMiddleDot) + " lote " + std::to_string(page_number) +
                          " recibido (" +
                          std::to_string(progress.processed + std::max<int64_t>(count - in_page, 0)) + " de " +
                          std::to_string(total) +
                          " candidatos); ahora se refrescan detalles con tu token personal.");
      const int64_t skip = in_page;
      for (int64_t i = skip; i < count; ++i) {
        // One the run has handled already is neither asked for nor counted again.
        if (!fresh[static_cast<size_t>(i)]) continue;
        TOVENAL_TRY(ended, candidate(page.candidates[static_cast<size_t>(i)], i));
        if (ended) return std::move(*ended);
      }
      // A short page with more to come moves on by what it held, so nothing is skipped. After the
      // last page the position stays past its candidates until the walk is marked complete, so a
      // stop in between repeats none of them.
      if (page.has_more) {
        offset += count;
        in_page = 0;
      } else {
        in_page = count;
      }
      TOVENAL_CHECK(checkpoint(SavedStatus::Running));
      if (!page.has_more) return complete();
      if (total > 0 && offset >= total) return complete();
      if (stalled_pages >= kStalledCandidatePages) {
        remote_status("la lista de candidatos no avanza (" + std::to_string(kStalledCandidatePages) +
                      " lotes sin candidatos nuevos); se da por recorrida.");
        return complete();
      }
    }
  }
};

// A stored counter: an integer that fits, else 0; a negative one cannot be a position or a
// count, so it is 0 too.
int64_t stored_counter(const json& state, const char* key) {
  if (!state.is_object()) return 0;
  auto it = state.find(key);
  if (it == state.end()) return 0;
  auto v = records::read_i64(*it);
  return v && *v > 0 ? *v : 0;
}

std::string joined_or(const std::vector<std::string>& parts, const char* none) {
  if (parts.empty()) return none;
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

std::string saved_search_label(const records::SearchFilters& f) {
  std::string years =
      f.sin_anyo ? std::string("Sin ano") : std::to_string(f.year_start) + "-" + std::to_string(f.year_end);
  return joined_or(f.genres, "Sin genero") + " / " + joined_or(f.styles, "Sin estilo") + " / " + years;
}

}  // namespace

Result<SearchEnd> run_remote_hybrid_search(const shell::AppHandle& app, SearchProgress& progress,
                                           net::HttpClient& client, const RemoteHybridInputs& in) {
  auto cache = app.state<search_cache::SearchCacheDb>();
  if (!cache) return fail(std::string(search_cache::kCacheOpenText));
  RemoteSearch s{in, client, *cache, progress,
                 live_details(client, in.discogs_token.text(), in.filters, in.run.cancel.get(),
                              in.outside.discogs_api_url)};
  s.live.on_retry = [&s](const std::string& text) { s.remote_status(text); };
  // What a resume does comes with the failure (candidate), once.
  s.live.after_giving_up = " La busqueda se detiene aqui.";
  s.offset = std::max<int64_t>(in.position.offset, 0);
  s.in_page = std::max<int64_t>(in.position.in_page, 0);
  s.progress.found = in.position.found;
  s.progress.processed = in.position.processed;
  return s.run();
}

void remote_hybrid_search_job(shell::AppHandle app, RemoteHybridInputs in) {
  JobFrame frame{app, in.run.search_id, in.run.cancel, in.token_cell};
  run_resumable_job(frame, in.run, [&](SearchProgress& progress) -> Result<SearchEnd> {
    TOVENAL_TRY(client, make_job_client(kRemoteHybridRequestTimeout, in.run.cancel, in.outside.ca_file));
    return run_remote_hybrid_search(app, progress, client, in);
  });
}

Result<std::string> start_remote_hybrid_search(const shell::AppHandle& app, SearchRegistry& registry,
                                               search_cache::SearchCacheDb& cache,
                                               const config::OutsideSettings& outside, records::SearchFilters filters,
                                               const std::string& user_id, platform::Secret discogs_token,
                                               const std::string& catalog_api_url, const platform::Secret& auth_token,
                                               const std::optional<std::string>& resume_search_id) {
  ResumableStart how{
      "remote-hybrid-search-",
      "No se pudo preparar la busqueda hibrida remota",
      kSavedSource,
      "Esa busqueda guardada no es una busqueda hibrida remota de Discogs y no se puede reanudar aqui.",
      "Esa busqueda guardada ya se esta ejecutando. Espera a que termine o cancelala antes de reanudarla.",
      user_id,
      resume_search_id,
      saved_search_label(filters),
  };
  auto in = std::make_shared<RemoteHybridInputs>();
  in->filters = std::move(filters);
  in->outside = outside;
  in->catalog_api_url = config::catalog_service_url(outside, catalog_api_url);
  auto prepare = [&](ResumableRun& run) -> Result<void> {
    if (run.resumed) {
      const json& state = run.resume_state;
      in->position = {stored_counter(state, "offset"), stored_counter(state, "in_page"),
                      stored_counter(state, "found"), stored_counter(state, "processed")};
      if (state.is_object())
        if (auto it = state.find("filters"); it != state.end())
          if (auto stored = records::search_filters_from_json_value(*it)) in->filters = std::move(*stored);
      // The job needs none of the stored state beyond this.
      run.resume_state = json::object();
    } else {
      json first = json::object();
      first["filters"] = records::search_filters_to_value(in->filters);
      TOVENAL_CHECK(search_cache::save_resume_state(cache, run.saved_id(), std::move(first), SavedStatus::Running));
    }
    // The filters the job runs with, so the stored state always describes this run.
    TOVENAL_CHECK(search_cache::save_resume_state(cache, run.saved_id(), position_state(in->position, in->filters),
                                                  SavedStatus::Running));
    TOVENAL_TRY(cell, register_token_cell(registry, run.search_id, auth_token,
                                          "No se pudo preparar la sesion de la busqueda hibrida remota"));
    in->token_cell = std::move(cell);
    return {};
  };
  in->discogs_token = std::move(discogs_token);
  return start_resumable_search(app, registry, cache, how, prepare, [app, in](ResumableRun run) {
    in->run = std::move(run);
    remote_hybrid_search_job(app, std::move(*in));
  });
}

}  // namespace tovenal_desktop_lib::searches
