#pragma once
// Catalogue result rows read by column name: the columns found once per result, then each row
// read with its types checked (integers of any width, text of any flavour).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "records/catalog_records.hpp"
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
// The same into `out`, a row that only this has written: its storage serves the next row.
Result<void> read_catalog_row(const PGresult* res, int row, const CatalogRowColumns& cols, records::DiscogsRelease& out);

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

// The seller enrichment statement: one row per catalogue release whose id is in $1 (bigint[]).
extern const std::string kSellerCatalogQuery;

// The columns of a seller enrichment result, found once per result.
struct SellerReleaseColumns {
  pg::Column release_id, master_id, title, artist, year, country, thumb, uri, have, want, rating, version_count,
      has_youtube, is_not_on_label, genres, styles, formats;
};
// Fails on the first column (in declared order) that is missing or of a type that does not read.
Result<SellerReleaseColumns> seller_release_columns(const PGresult* res);
// One row; a null where a value is needed, or a value that does not parse, names its column.
// A rating that is not a finite number is none.
Result<records::CatalogSellerRelease> catalog_release_from_row(const PGresult* res, int row,
                                                               const SellerReleaseColumns& cols);
// Every row by release id, a later row replacing an earlier one; one bad row fails them all.
Result<records::CatalogReleaseMap> collect_catalog_release_map_from_rows(const PGresult* res);

// Runs the seller enrichment statement for `release_ids` and reads its rows.
Result<records::CatalogReleaseMap> query_local_catalog_releases(PGconn* conn, const std::vector<int64_t>& release_ids);

}  // namespace tovenal_desktop_lib::sources
