/*
 * Takes candidate ids from the local catalogue, then walks them in batches and completes each one
 * with live data before it may be sent as a match. All ids are read before the first batch, so
 * every later status can carry the total. The batch number is shared with the callbacks that
 * report waiting and retries, which places their messages at the current batch. A failed query
 * ends the search, while a release that cannot be fetched is reported and passed over.
 */
#include "searches/hybrid_search.hpp"

#include <vector>

#include "records/discogs_release.hpp"
#include "searches/events.hpp"
#include "searches/job_frame.hpp"
#include "searches/live_details.hpp"
#include "sources/catalog_rows.hpp"
#include "sources/catalog_batches.hpp"

namespace tovenal_desktop_lib::searches {

using records::SearchFilters;
using sources::CatalogCandidate;

// Both keys of one element are tried before the next element, so a usable "uri" in the first image
// wins over a "uri150" in the second. Text that does not parse gives no image instead of failing
// the search.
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

}  // namespace

Result<SearchEnd> run_hybrid_search(SearchProgress& run, net::HttpClient& client, const std::string& api_base,
                                    const std::string& token, const SearchFilters& f, const platform::Secret& dsn,
                                    const CancelFlag& cancel) {
  run.status(0, 1, "Conectando con discogs_catalog para prefiltrar...");
  // A cancelled error passes through untouched because the job frame recognises it by its kind;
  // wrapped in a new message it would be shown as an error end.
  auto query_failed = [&](const Error& e) -> Error {
    if (e.kind == ErrorKind::Cancelled) return e;
    return fail(sources::catalog_filter_summary("La consulta estructural del catalogo fallo", f, e.message));
  };
  // The image list is asked for because candidate_image reads it for each candidate below.
  auto read = sources::build_catalog_read(f, {.live_filters = false, .tag_lists = false, .image_list = true});
  if (!read) return query_failed(std::move(read).take_error());
  // Declared before the batches and captured by reference, so their messages show the batch being
  // worked on. It stays 0 while connecting and reading ids.
  int64_t page = 0;
  TOVENAL_TRY(batches, sources::CatalogBatches::connect(dsn, std::move(*read), cancel.get(),
                                                       [&](const std::string& text) { run.status(page, 0, text); }));
  if (auto ids = batches.read_ids(); !ids) return query_failed(std::move(ids).take_error());
  run.total_items = static_cast<int64_t>(batches.ids.size());

  LiveDetails live = live_details(client, token, f, cancel.get(), api_base);
  live.on_retry = [&](const std::string& text) { run.status(page, 0, "Hibrido \xC2\xB7 " + text); };
  const auto progress_line = [&] {
    return "Hibrido \xC2\xB7 procesados " + std::to_string(run.processed) + " \xC2\xB7 encontrados " +
           std::to_string(run.found);
  };
  // Nothing in the loop moves `next_id`, so it ends only because next() advances it. With 600 ids,
  // batches of at most 250 take at least three rounds.
  while (batches.next_id < batches.ids.size()) {
    ++page;
    auto batch = batches.next(kHybridBatchSize);
    if (!batch) return query_failed(std::move(batch).take_error());
    // An empty batch has still used up its number, so the batch numbers shown can skip one.
    if (batch->empty()) continue;
    // Total pages are given as 0 throughout; the measure of progress is "processed" against
    // "total_items".
    run.status(page, 0,
               "Catalogo local listo. Lote " + std::to_string(page) + " recibido; ahora se refrescan detalles live.");
    for (const CatalogCandidate& c : *batch) {
      if (cancel && cancel->load()) return search_cancelled();
      // Counted before the fetch, so candidates that fail or are rejected are included in
      // "processed".
      ++run.processed;
      // An error returned here ends the whole search. A release that merely could not be fetched
      // arrives as the FetchFailed outcome instead.
      TOVENAL_TRY(outcome, live.complete(c.release_id, candidate_image(c.images_json), search_item(c)));
      // `continue` goes to the next candidate and skips the limit test, which is needed only after
      // a match, as `found` does not change otherwise.
      switch (outcome.outcome) {
        case LiveCandidate::Outcome::FetchFailed:
          run.status(page, 0,
                     "Hibrido \xC2\xB7 Discogs no devolvio " + std::to_string(c.release_id) + ": " + outcome.failure +
                         ". Se sigue con el resto.");
          continue;
        case LiveCandidate::Outcome::Rejected:
          run.status(page, 0, progress_line());
          continue;
        case LiveCandidate::Outcome::Matched:
          // Sent before the status line, so the count in that line already includes this row.
          run.item(outcome.row);
          run.status(page, 0, progress_line());
          break;
      }
      if (f.tope_resultados > 0 && run.found >= f.tope_resultados) return run.end("tope_resultados");
    }
  }
  // Also reached when the catalogue gave no ids, with both counters at 0.
  return run.end("hybrid_complete");
}

void hybrid_search_job(shell::AppHandle app, config::OutsideSettings outside, std::string search_id,
                       platform::Secret dsn, platform::Secret token, SearchFilters filters, CancelFlag cancel) {
  // The body runs on this thread before the call returns, so the captured parameters outlive it.
  run_search_job(JobFrame{app, search_id, cancel}, [&](SearchProgress& progress) -> Result<SearchEnd> {
    TOVENAL_TRY(client, make_job_client(kJobRequestTimeout, cancel, outside.ca_file));
    return run_hybrid_search(progress, client, outside.discogs_api_url, token.text(), filters, dsn, cancel);
  });
}

}  // namespace tovenal_desktop_lib::searches
