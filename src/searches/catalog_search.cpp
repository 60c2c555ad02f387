#include "searches/catalog_search.hpp"

#include <exception>
#include <optional>

#include "sources/catalog_query.hpp"
#include "searches/events.hpp"

namespace tovenal_desktop_lib::searches {
namespace {

using records::DiscogsRelease;
using records::SearchFilters;

struct Progress {
  const shell::AppHandle& app;
  const std::string& id;
  int64_t processed = 0;
  int64_t found = 0;

  void status(std::string message, int64_t page, int64_t total_pages) const {
    json p = json::object();
    p["found"] = found;
    p["message"] = std::move(message);
    p["page"] = page;
    p["processed"] = processed;
    p["total_pages"] = total_pages;
    emit_discogs_search_event(app, id, "status", std::move(p));
  }
  void done(const char* reason) const {
    json p = json::object();
    p["found"] = found;
    p["processed"] = processed;
    p["reason"] = reason;
    emit_discogs_search_event(app, id, "done", std::move(p));
  }
};

Result<void> run_search(Progress& run, const SearchFilters& f, const std::string& dsn, const CancelFlag& cancel) {
  run.status("Conectando con discogs_catalog...", 0, 1);
  auto conn = sources::pg::connect(dsn);
  if (!conn) return fail("No se pudo conectar con discogs_catalog: " + conn.error());
  PGconn* c = conn->get();
  run.status("Ejecutando filtros estructurales sobre discogs_catalog...", 0, 1);

  auto query_failed = [&](std::string_view cause) {
    return fail(sources::catalog_filter_summary("La consulta a discogs_catalog fallo", f, cause));
  };
  auto query = sources::build_catalog_query_all(f, true, true);
  if (!query) return query_failed(query.error());
  // One read-only snapshot and one statement, its rows read as the server sends them and
  // handed out in batches of 250. A cursor would cost the server its parallel workers.
  for (const char* setup : {"BEGIN READ ONLY", "SET LOCAL extra_float_digits = 3"})
    if (auto r = sources::pg::exec(c, setup); !r) return query_failed(r.error());
  if (auto r = sources::pg::send_streaming(c, query->text, query->params); !r) return query_failed(r.error());
  // Leaving before the end (cancel, cap, a bad row) stops the statement on the server, which
  // would otherwise run on to its end; a cancel or the cap sends "done" before that.
  struct StopUnlessEnded {
    PGconn* conn;
    bool ended = false;
    ~StopUnlessEnded() {
      if (!ended) sources::pg::cancel(conn);
    }
  } statement{c};
  auto stop = [&](const char* reason) {
    run.done(reason);
    return Result<void>{};
  };

  std::optional<CatalogRowColumns> cols;
  for (;;) {
    auto next = sources::pg::next_row(c);
    if (!next) {
      statement.ended = true;
      return query_failed(next.error());
    }
    if (!*next) {
      statement.ended = true;
      run.done("catalog_complete");
      return {};
    }
    if (cancel && cancel->load()) return stop("cancelled");
    const PGresult* res = (*next)->get();
    if (!cols) {
      auto found = catalog_row_columns(res);
      if (!found) return query_failed(found.error());
      cols = *found;
    }
    const int64_t page = run.processed / kCatalogBatchSize + 1;
    ++run.processed;
    auto row = catalog_row_to_result(res, 0, *cols);
    if (!row) return query_failed(row.error());
    ++run.found;
    json item = json::object();
    item["card"] = records::discogs_release_to_value(*row);
    item["idx"] = run.found;
    emit_discogs_search_event(run.app, run.id, "item", std::move(item));
    run.status("Catalogo local \xC2\xB7 lote " + std::to_string(page) + " \xC2\xB7 encontrados " +
                   std::to_string(run.found),
               page, 0);
    if (f.tope_resultados > 0 && run.found >= f.tope_resultados) return stop("tope_resultados");
  }
}

}  // namespace

Result<CatalogRowColumns> catalog_row_columns(const PGresult* res) {
  CatalogRowColumns c;
  using sources::pg::Kind;
  const std::pair<sources::pg::Column*, std::pair<const char*, Kind>> wanted[] = {
      {&c.title, {"title", Kind::Text}},
      {&c.artists_sort, {"artists_sort", Kind::Text}},
      {&c.year, {"year", Kind::Integer}},
      {&c.have, {"have", Kind::Integer}},
      {&c.want, {"want", Kind::Integer}},
      {&c.genres, {"genres", Kind::TextArray}},
      {&c.styles, {"styles", Kind::TextArray}},
      {&c.formats, {"formats", Kind::TextArray}},
      {&c.country, {"country", Kind::Text}},
      {&c.has_youtube, {"has_youtube", Kind::Boolean}},
      {&c.num_for_sale, {"num_for_sale", Kind::Integer}},
      {&c.lowest_price, {"lowest_price", Kind::Double}},
      {&c.uri, {"uri", Kind::Text}},
      {&c.thumb, {"thumb", Kind::Text}},
  };
  for (const auto& [slot, column] : wanted) {
    auto col = sources::pg::find_column(res, column.first, column.second);
    if (!col) return std::move(col).take_error();
    *slot = *col;
  }
  return c;
}

Result<DiscogsRelease> catalog_row_to_result(const PGresult* res, int row, const CatalogRowColumns& c) {
  DiscogsRelease r;
  auto text_or_empty = [&](sources::pg::Column col) {
    return sources::pg::is_null(res, row, col) ? std::string() : std::string(sources::pg::text_value(res, row, col));
  };
  if (sources::pg::is_null(res, row, c.title)) return fail("error retrieving column title: unexpected null value");
  r.title = text_or_empty(c.title);
  r.artist = text_or_empty(c.artists_sort);
  const std::pair<std::optional<int64_t>*, std::pair<sources::pg::Column, const char*>> ints[] = {
      {&r.year, {c.year, "year"}}, {&r.have, {c.have, "have"}}, {&r.want, {c.want, "want"}}};
  for (const auto& [slot, col] : ints) {
    auto v = sources::pg::int_value(res, row, col.first, col.second);
    if (!v) return std::move(v).take_error();
    *slot = *v;
  }
  const std::pair<std::vector<std::string>*, std::pair<sources::pg::Column, const char*>> lists[] = {
      {&r.genres, {c.genres, "genres"}}, {&r.styles, {c.styles, "styles"}}, {&r.formats, {c.formats, "formats"}}};
  for (const auto& [slot, col] : lists) {
    if (sources::pg::is_null(res, row, col.first)) continue;
    auto v = sources::pg::parse_text_array(sources::pg::text_value(res, row, col.first));
    if (!v) return fail("error retrieving column " + std::string(col.second) + ": " + v.error());
    *slot = std::move(*v);
  }
  r.country = text_or_empty(c.country);
  r.has_youtube = sources::pg::bool_value(res, row, c.has_youtube).value_or(false);
  auto for_sale = sources::pg::int_value(res, row, c.num_for_sale, "num_for_sale");
  if (!for_sale) return std::move(for_sale).take_error();
  r.num_for_sale = for_sale->value_or(0);
  auto price = sources::pg::double_value(res, row, c.lowest_price, "lowest_price");
  if (!price) return std::move(price).take_error();
  r.lowest_price = *price;
  r.uri = text_or_empty(c.uri);
  r.thumb = text_or_empty(c.thumb);
  return r;
}

void catalog_search_job(shell::AppHandle app, std::string search_id, SearchFilters filters, std::string dsn,
                        std::string user_id, CancelFlag cancel) {
  (void)user_id;  // handed over by the start command; the catalogue needs no per-user credential
  Progress run{app, search_id};
  Result<void> outcome;
  try {
    outcome = run_search(run, filters, dsn, cancel);
  } catch (const std::exception& e) {
    outcome = fail(std::string("Error interno de la busqueda del catalogo: ") + e.what());
  }
  if (!outcome) {
    json p = json::object();
    p["message"] = outcome.error();
    p["reason"] = "error";
    emit_discogs_search_event(app, search_id, "done", std::move(p));
  }
  if (auto registry = app.state<SearchRegistry>()) unregister_search(*registry, search_id, cancel);
}

}  // namespace tovenal_desktop_lib::searches
