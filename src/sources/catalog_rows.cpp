#include "sources/catalog_rows.hpp"

namespace tovenal_desktop_lib::sources {

using records::DiscogsRelease;

namespace {

template <class Slots>
Result<void> find_columns(const PGresult* res, const Slots& wanted) {
  for (const auto& [slot, column] : wanted) {
    auto col = pg::find_column(res, column.first, column.second);
    if (!col) return std::move(col).take_error();
    *slot = *col;
  }
  return {};
}

std::string text_or_empty(const PGresult* res, int row, pg::Column col) {
  return pg::is_null(res, row, col) ? std::string() : std::string(pg::text_value(res, row, col));
}

Error null_column(std::string_view name) {
  return fail("error retrieving column " + std::string(name) + ": unexpected null value");
}

}  // namespace

Result<CatalogRowColumns> catalog_row_columns(const PGresult* res) {
  CatalogRowColumns c;
  using pg::Kind;
  const std::pair<pg::Column*, std::pair<const char*, Kind>> wanted[] = {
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
  TOVENAL_CHECK(find_columns(res, wanted));
  return c;
}

Result<DiscogsRelease> catalog_row_to_result(const PGresult* res, int row, const CatalogRowColumns& c) {
  DiscogsRelease r;
  auto text_or_empty = [&](pg::Column col) { return sources::text_or_empty(res, row, col); };
  if (pg::is_null(res, row, c.title)) return null_column("title");
  r.title = text_or_empty(c.title);
  r.artist = text_or_empty(c.artists_sort);
  const std::pair<std::optional<int64_t>*, std::pair<pg::Column, const char*>> ints[] = {
      {&r.year, {c.year, "year"}}, {&r.have, {c.have, "have"}}, {&r.want, {c.want, "want"}}};
  for (const auto& [slot, col] : ints) {
    TOVENAL_TRY(v, pg::int_value(res, row, col.first, col.second));
    *slot = v;
  }
  const std::pair<std::vector<std::string>*, std::pair<pg::Column, const char*>> lists[] = {
      {&r.genres, {c.genres, "genres"}}, {&r.styles, {c.styles, "styles"}}, {&r.formats, {c.formats, "formats"}}};
  for (const auto& [slot, col] : lists) {
    if (pg::is_null(res, row, col.first)) continue;
    auto v = pg::parse_text_array(pg::text_value(res, row, col.first));
    if (!v) return fail("error retrieving column " + std::string(col.second) + ": " + v.error());
    *slot = std::move(*v);
  }
  r.country = text_or_empty(c.country);
  r.has_youtube = pg::bool_value(res, row, c.has_youtube).value_or(false);
  TOVENAL_TRY(for_sale, pg::int_value(res, row, c.num_for_sale, "num_for_sale"));
  r.num_for_sale = for_sale.value_or(0);
  TOVENAL_TRY(price, pg::double_value(res, row, c.lowest_price, "lowest_price"));
  r.lowest_price = price;
  r.uri = text_or_empty(c.uri);
  r.thumb = text_or_empty(c.thumb);
  return r;
}

Result<CatalogCandidateColumns> catalog_candidate_columns(const PGresult* res) {
  CatalogCandidateColumns c;
  using pg::Kind;
  const std::pair<pg::Column*, std::pair<const char*, Kind>> wanted[] = {
      {&c.release_id, {"release_id", Kind::Integer}}, {&c.images_json, {"images_json", Kind::Text}},
      {&c.thumb, {"thumb", Kind::Text}},              {&c.uri, {"uri", Kind::Text}},
      {&c.artists_sort, {"artists_sort", Kind::Text}}, {&c.title, {"title", Kind::Text}},
  };
  TOVENAL_CHECK(find_columns(res, wanted));
  return c;
}

Result<CatalogCandidate> catalog_row_to_candidate(const PGresult* res, int row, const CatalogCandidateColumns& c) {
  CatalogCandidate out;
  TOVENAL_TRY(id, pg::int_value(res, row, c.release_id, "release_id"));
  if (!id) return null_column("release_id");
  out.release_id = *id;
  if (pg::is_null(res, row, c.title)) return null_column("title");
  out.title = text_or_empty(res, row, c.title);
  if (!pg::is_null(res, row, c.images_json)) out.images_json = std::string(pg::text_value(res, row, c.images_json));
  out.thumb = text_or_empty(res, row, c.thumb);
  out.uri = text_or_empty(res, row, c.uri);
  out.artists_sort = text_or_empty(res, row, c.artists_sort);
  return out;
}

}  // namespace tovenal_desktop_lib::sources
