#pragma once
// The catalogue search: reads the user's local PostgreSQL copy of the catalogue with one
// statement, in batches of 250 as the rows arrive, and streams every match as an "item" event.
#include <cstdint>
#include <string>

#include "sources/pg.hpp"
#include "searches/registry.hpp"
#include "platform/result.hpp"
#include "records/discogs_release.hpp"
#include "records/search_filters.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib::searches {

inline constexpr int64_t kCatalogBatchSize = 250;

// The columns of a catalogue result that become the result row, found by name once per batch.
struct CatalogRowColumns {
  sources::pg::Column title, artists_sort, year, have, want, genres, styles, formats, country, has_youtube, num_for_sale,
      lowest_price, uri, thumb;
};
Result<CatalogRowColumns> catalog_row_columns(const PGresult* res);
// One catalogue row as a result row; fails on a null title or a value that does not parse.
Result<records::DiscogsRelease> catalog_row_to_result(const PGresult* res, int row, const CatalogRowColumns& cols);

// The whole job: events under `search_id`, one "done" at the end, then its registry entry goes.
void catalog_search_job(shell::AppHandle app, std::string search_id, records::SearchFilters filters, std::string dsn,
                        std::string user_id, CancelFlag cancel);

}  // namespace tovenal_desktop_lib::searches
