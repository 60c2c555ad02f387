#pragma once
// Catalogue result rows read by column name: the columns found once per result, then each row
// read with its types checked (integers of any width, text of any flavour).
#include <cstdint>
#include <optional>
#include <string>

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

// A catalogue row as a candidate of the searches that complete it live: what identifies it and
// the texts the result row falls back to.
struct CatalogCandidate {
  int64_t release_id = 0;
  std::optional<std::string> images_json;
  std::string thumb, uri, artists_sort, title;
};
struct CatalogCandidateColumns {
  pg::Column release_id, images_json, thumb, uri, artists_sort, title;
};
Result<CatalogCandidateColumns> catalog_candidate_columns(const PGresult* res);
// Fails on a null release id or title: a candidate without an id has no release to fetch.
Result<CatalogCandidate> catalog_row_to_candidate(const PGresult* res, int row, const CatalogCandidateColumns& cols);

}  // namespace tovenal_desktop_lib::sources
