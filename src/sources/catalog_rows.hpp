#pragma once
// Catalogue result rows read by column name: the columns found once per result, then each row
// read with its types checked (integers of any width, text of any flavour).
#include "platform/result.hpp"
#include "records/discogs_release.hpp"
#include "sources/pg.hpp"

namespace tovenal_desktop_lib::sources {

// The columns of a catalogue result that become the result row.
struct CatalogRowColumns {
  pg::Column title, artists_sort, year, have, want, genres, styles, formats, country, has_youtube, num_for_sale,
      lowest_price, uri, thumb;
};
Result<CatalogRowColumns> catalog_row_columns(const PGresult* res);
// One catalogue row as a result row; fails on a null title or a value that does not parse.
Result<records::DiscogsRelease> catalog_row_to_result(const PGresult* res, int row, const CatalogRowColumns& cols);

}  // namespace tovenal_desktop_lib::sources
