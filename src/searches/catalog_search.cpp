/*
 * Streams the rows of a Discogs catalog query to the listener one at a time. It connects, builds
 * the read from the filters, then pulls rows until they run out, the cap is reached or the search
 * is cancelled. Causes from building, starting or reading are wrapped with a summary of the
 * filters, while a cancel keeps its own kind.
 */
#include "searches/catalog_search.hpp"

#include <optional>

#include "searches/events.hpp"
#include "searches/job_frame.hpp"
#include "sources/catalog_rows.hpp"
#include "sources/catalog_stream.hpp"

namespace tovenal_desktop_lib::searches {
namespace {

using records::DiscogsRelease;
using records::SearchFilters;

Result<SearchEnd> run_search(SearchProgress& run, const SearchFilters& f, const platform::Secret& dsn,
                             const CancelFlag& cancel) {
  run.status(0, 1, "Conectando con discogs_catalog...");
  TOVENAL_TRY(conn, sources::connect_catalog(dsn.text()));
  run.status(0, 1, "Ejecutando filtros estructurales sobre discogs_catalog...");

  auto query_failed = [&](std::string_view cause) {
    return fail(sources::catalog_filter_summary("La consulta a discogs_catalog fallo", f, cause));
  };
  auto read = sources::build_catalog_read(f, {.live_filters = true, .tag_lists = true});
  if (!read) return query_failed(read.error());
  auto reader = sources::CatalogReader::start(std::move(conn), dsn, *read, kCatalogExtraConnections);
  if (!reader) return query_failed(reader.error());

  std::optional<sources::CatalogRowColumns> cols;
  const PGresult* cols_of = nullptr;
  // Reused for every row, so that their storage is kept.
  DiscogsRelease row;
  std::string message;
  for (;;) {
    auto next = (*reader)->next(cancel.get());
    // Must come before the general failure test, or a cancel would be reported as a failed query.
    if (!next && next.kind() == ErrorKind::Cancelled) return std::move(next).take_error();
    if (!next) return query_failed(next.error());
    if (!*next) return run.end("catalog_complete");
    if (cancel && cancel->load()) return search_cancelled();
    const PGresult* res = (*next)->res;
    // Column positions belong to one result, so they are looked up again when the reader moves to
    // another and reused for the rows in between.
    if (res != cols_of) {
      auto found = sources::catalog_row_columns(res);
      if (!found) return query_failed(found.error());
      cols = *found;
      cols_of = res;
    }
    // Uses the count before this row: the first kCatalogBatchSize rows give 1, the next one gives
    // 2.
    const int64_t page = run.processed / kCatalogBatchSize + 1;
    ++run.processed;
    if (auto read_row = sources::read_catalog_row(res, (*next)->row, *cols, row); !read_row)
      return query_failed(read_row.error());
    run.item(row);
    message.assign("Catalogo local \xC2\xB7 lote ").append(std::to_string(page));
    message.append(" \xC2\xB7 encontrados ").append(std::to_string(run.found));
    run.status(page, 0, message);
    // Tested after the row is sent, so the row that reaches the cap is delivered. Zero or less
    // means no cap.
    if (f.tope_resultados > 0 && run.found >= f.tope_resultados) return run.end("tope_resultados");
  }
}

}  // namespace

void catalog_search_job(shell::AppHandle app, std::string search_id, SearchFilters filters, platform::Secret dsn,
                        CancelFlag cancel) {
  JobFrame frame{app, search_id, cancel};
  run_search_job(frame, [&](SearchProgress& run) { return run_search(run, filters, dsn, cancel); });
}

}  // namespace tovenal_desktop_lib::searches
