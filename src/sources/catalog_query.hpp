#pragma once
// The statement that selects catalogue releases for a filter set. Filter values travel only as
// parameters ($n), never inside the statement's text, so no value can change what it does.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "records/search_filters.hpp"

namespace tovenal_desktop_lib::sources {

// Statement text and its parameter values in text form ($1 is params[0]).
struct CatalogQuery {
  std::string text;
  std::vector<std::string> params;
};

// Each value trimmed and lower-cased; empty results dropped; input order kept.
std::vector<std::string> trimmed_non_empty_strings(const std::vector<std::string>& values);
// The values a list filter compares with: cleaned as above, in byte order, without repeats.
std::vector<std::string> catalog_filter_values(const std::vector<std::string>& values);

// What a statement reads beyond the structural filters. A search that asks Discogs for the
// live values itself wants neither.
struct CatalogQueryOptions {
  // The filters on values Discogs keeps live: have, want, copies for sale, price, videos.
  bool live_filters = false;
  // Genres, styles and formats as columns; empty arrays without.
  bool tag_lists = false;
  // The two-step read below only (the single statement always has it): the image list as the
  // column "images_json".
  bool image_list = false;
};

// One batch: the matches in order, `limit` rows from `offset`.
Result<CatalogQuery> build_catalog_query(const records::SearchFilters& filters, CatalogQueryOptions options,
                                         int64_t limit, int64_t offset);
// Every match in the same order, in one statement: what the two-step read below must give.
Result<CatalogQuery> build_catalog_query_all(const records::SearchFilters& filters, CatalogQueryOptions options);

// The same matches read in two steps. `ids` gives every matching release id in the statement's
// order; `rows` the statement's columns but the master and the version count (and the image
// list unless asked for) for a batch of ids, its only parameter `$1` a bigint[],
// in no particular order; `head` (none for masters only) those columns for the first batch in
// order, with the parameters of `ids`, by a plan that can walk an index on the ordering and
// send each row as it finds it instead of sorting every match first.
inline constexpr int kCatalogReadBatch = 250;
struct CatalogRead {
  CatalogQuery ids;
  std::string head;
  std::string rows;
};
Result<CatalogRead> build_catalog_read(const records::SearchFilters& filters, CatalogQueryOptions options);

// "PREFIX: CAUSE | filtros: year=..": the message of a failed catalogue query, repeating the
// main filter values as given. `cause` is pg::error_cause's text or our own.
std::string catalog_filter_summary(std::string_view prefix, const records::SearchFilters& filters,
                                   std::string_view cause);

}  // namespace tovenal_desktop_lib::sources
