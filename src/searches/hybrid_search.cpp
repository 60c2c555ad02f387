#include "searches/hybrid_search.hpp"

#include <vector>

#include "platform/credentials.hpp"
#include "records/discogs_release.hpp"
#include "searches/events.hpp"
#include "searches/job_frame.hpp"
#include "searches/live_details.hpp"
#include "sources/catalog_rows.hpp"
#include "sources/catalog_stream.hpp"

namespace tovenal_desktop_lib::searches {

using records::SearchFilters;
using sources::CatalogCandidate;

std::optional<std::string> candidate_image(const std::optional<std::string>& images_json) {
  if (!images_json) return std::nullopt;
  auto images = records::parse_json(*images_json);
  if (!images || !images->is_array()) return std::nullopt;
  for (const json& image : *images) {
    for (const char* key : {"uri150", "uri"}) {
      const json* uri = records::json_member(image, key);
      if (uri && uri->is_string() && records::is_usable_image(uri->get_ref<const std::string&>()))
        return uri->get<std::string>();
    }
  }
  return std::nullopt;
}

namespace {

// The candidate's own texts, which the result row falls back to where the live release has none.
json search_item(const CatalogCandidate& c) {
  json item = json::object();
  item["thumb"] = c.thumb;
  item["uri"] = c.uri;
  item["title"] = c.title;
  item["artist"] = c.artists_sort;
  return item;
}

struct Batches {
  std::unique_ptr<sources::CatalogReader> reader;
  std::optional<sources::CatalogCandidateColumns> cols;
  const PGresult* cols_of = nullptr;
  bool ended = false;

  // Up to a batch of candidates, as the statement sends them; empty once it has ended.
  Result<std::vector<CatalogCandidate>> next() {
    std::vector<CatalogCandidate> batch;
    while (!ended && static_cast<int64_t>(batch.size()) < kHybridBatchSize) {
      TOVENAL_TRY(row, reader->next());
      if (!row) {
        ended = true;
        break;
      }
      const PGresult* res = row->res;
      if (res != cols_of) {
        TOVENAL_TRY(found, sources::catalog_candidate_columns(res));
        cols = found;
        cols_of = res;
      }
      TOVENAL_TRY(candidate, sources::catalog_row_to_candidate(res, row->row, *cols));
      batch.push_back(std::move(candidate));
    }
    return batch;
  }
};

}  // namespace

Result<void> run_hybrid_search(const shell::AppHandle& app, net::HttpClient& client, const std::string& token,
                               const std::string& search_id, const SearchFilters& f, const std::string& dsn,
                               const CancelFlag& cancel) {
  SearchProgress run{SearchEvents{app, search_id}};
  run.status(0, 1, "Conectando con discogs_catalog para prefiltrar...");
  TOVENAL_TRY(conn, sources::connect_catalog(dsn));

  auto query_failed = [&](std::string_view cause) {
    return fail(sources::catalog_filter_summary("La consulta estructural del catalogo fallo", f, cause));
  };
  auto read = sources::build_catalog_read(f, false, false);
  if (!read) return query_failed(read.error());
  // Candidates are completed one request at a time: one connection beside the first keeps up.
  auto reader = sources::CatalogReader::start(std::move(conn), dsn, *read, 1);
  if (!reader) return query_failed(reader.error());
  Batches batches{std::move(*reader), std::nullopt};

  LiveDetails live = live_details(client, token, f, cancel.get());
  const auto progress_line = [&] {
    return "Hibrido \xC2\xB7 procesados " + std::to_string(run.processed) + " \xC2\xB7 encontrados " +
           std::to_string(run.found);
  };
  for (int64_t page = 1;; ++page) {
    auto batch = batches.next();
    if (!batch) return query_failed(batch.error());
    if (batch->empty()) break;
    run.status(page, 0,
               "Catalogo local listo. Lote " + std::to_string(page) + " recibido; ahora se refrescan detalles live.");
    for (const CatalogCandidate& c : *batch) {
      if (cancel && cancel->load()) {
        run.done("cancelled");
        return {};
      }
      ++run.processed;
      auto outcome = live.complete(c.release_id, candidate_image(c.images_json), search_item(c));
      if (!outcome) {
        if (outcome.kind() != ErrorKind::Cancelled) return std::move(outcome).take_error();
        run.done("cancelled");
        return {};
      }
      switch (outcome->outcome) {
        case LiveCandidate::Outcome::FetchFailed:
          run.status(page, 0,
                     "Hibrido \xC2\xB7 Discogs no devolvio " + std::to_string(c.release_id) + ": " + outcome->failure +
                         ". Se sigue con el resto.");
          continue;
        case LiveCandidate::Outcome::Rejected:
          run.status(page, 0, progress_line());
          continue;
        case LiveCandidate::Outcome::Matched:
          run.item(outcome->row);
          run.status(page, 0, progress_line());
          break;
      }
      if (f.tope_resultados > 0 && run.found >= f.tope_resultados) {
        run.done("tope_resultados");
        return {};
      }
    }
    if (batches.ended) break;
  }
  run.done("hybrid_complete");
  return {};
}

void hybrid_search_job(shell::AppHandle app, std::string search_id, std::string dsn, std::string token,
                       SearchFilters filters, CancelFlag cancel) {
  run_search_job(JobFrame{app, search_id, cancel}, [&]() -> Result<void> {
    TOVENAL_TRY(client, make_job_client());
    return run_hybrid_search(app, client, token, search_id, filters, dsn, cancel);
  });
  platform::wipe(token);
  platform::wipe(dsn);
}

}  // namespace tovenal_desktop_lib::searches
