// The catalogue row readers on rows of any cells, and the text-array literals the catalogue
// sends. The input is a byte code: per column a presence byte, a type byte, then its value;
// the rows are built as libpq results on the client, as the server would send them.
#include <libpq-fe.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "sources/catalog_rows.hpp"
#include "sources/pg.hpp"

using namespace tovenal_desktop_lib;

namespace {

struct Bytes {
  std::string_view in;
  uint8_t byte() {
    if (in.empty()) return 0;
    uint8_t b = static_cast<uint8_t>(in[0]);
    in.remove_prefix(1);
    return b;
  }
  std::string text() {
    size_t n = std::min<size_t>(byte() % 32, in.size());
    std::string s(in.substr(0, n));
    in.remove_prefix(n);
    return s;
  }
  int64_t number() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
    return static_cast<int64_t>(v);
  }
};

struct Cell {
  Oid type;
  bool null;
  std::string text;
};

// A value of a random built-in type, in PostgreSQL's text output form (or, now and then, any
// text under that type).
Cell cell(Bytes& b) {
  const uint8_t kind = b.byte();
  const bool raw = (kind & 0x80) != 0;
  Cell c{25, false, {}};
  switch (kind % 8) {
    case 0: c.null = true; break;
    case 1: c = {21, false, std::to_string(static_cast<int16_t>(b.number()))}; break;
    case 2: c = {23, false, std::to_string(static_cast<int32_t>(b.number()))}; break;
    case 3: c = {20, false, std::to_string(b.number())}; break;
    case 4: {
      int64_t bits = b.number();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      c = {701, false, std::to_string(d)};
      break;
    }
    case 5: c = {16, false, (b.byte() & 1) ? "t" : "f"}; break;
    case 6: c = {25, false, b.text()}; break;
    default: {
      std::vector<std::string> list(b.byte() % 4);
      for (auto& s : list) s = b.text();
      c = {1009, false, sources::pg::text_array_literal(list)};
      break;
    }
  }
  if (raw && !c.null) c.text = b.text();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes b{std::string_view(reinterpret_cast<const char*>(data), size)};
  // The array literal parser first, on a text of its own.
  std::string literal = b.text();
  auto parsed = sources::pg::parse_text_array(literal);
  if (parsed) {
    auto back = sources::pg::parse_text_array(sources::pg::text_array_literal(*parsed));
    if (!back || *back != *parsed) fuzz::broken("a written array literal reads back changed", literal);
  } else {
    fuzz::check_text(parsed.error());
  }

  std::vector<std::string> names;
  std::vector<Cell> cells;
  for (const char* name : {"release_id", "master_id", "title", "artist", "year", "country", "thumb", "uri", "have",
                           "want", "rating", "version_count", "has_youtube", "is_not_on_label", "genres", "styles",
                           "formats"})
    if (b.byte() % 8 != 0) {
      names.emplace_back(name);
      cells.push_back(cell(b));
    }
  std::unique_ptr<PGresult, void (*)(PGresult*)> res(PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK), PQclear);
  if (!res) return 0;
  std::vector<PGresAttDesc> attrs(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    attrs[i] = PGresAttDesc{};
    attrs[i].name = names[i].data();
    attrs[i].typid = cells[i].type;
    attrs[i].typlen = -1;
    attrs[i].atttypmod = -1;
  }
  if (!PQsetResultAttrs(res.get(), static_cast<int>(attrs.size()), attrs.empty() ? nullptr : attrs.data())) return 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    auto& c = cells[i];
    if (!PQsetvalue(res.get(), 0, static_cast<int>(i), c.null ? nullptr : c.text.data(),
                    c.null ? -1 : static_cast<int>(c.text.size())))
      return 0;
  }

  auto cols = sources::seller_release_columns(res.get());
  if (!cols) {
    fuzz::check_text(cols.error());
    return 0;
  }
  auto r = sources::catalog_release_from_row(res.get(), 0, *cols);
  if (!r) fuzz::check_text(r.error());
  auto map = sources::collect_catalog_release_map_from_rows(res.get());
  if (!map) {
    fuzz::check_text(map.error());
  } else {
    for (const auto& [id, release] : *map)
      if (id != release.release_id) fuzz::broken("the key is not the release id", "");
  }
  return 0;
}
