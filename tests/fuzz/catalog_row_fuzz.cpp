// The catalogue row reader on rows of any cells, and the text-array literals the catalogue
// sends. The input is a byte code: per column a type byte, then its value.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "records/catalog_records.hpp"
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

records::CatalogCell cell(Bytes& b) {
  switch (b.byte() % 8) {
    case 0: return std::monostate{};
    case 1: return static_cast<int16_t>(b.number());
    case 2: return static_cast<int32_t>(b.number());
    case 3: return b.number();
    case 4: {
      int64_t bits = b.number();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
    case 5: return (b.byte() & 1) != 0;
    case 6: return b.text();
    default: {
      std::vector<std::string> list(b.byte() % 4);
      for (auto& s : list) s = b.text();
      return list;
    }
  }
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
  std::map<std::string, records::CatalogCell, std::less<>> cells;
  for (const char* name : {"release_id", "master_id", "title", "artist", "year", "country", "thumb", "uri", "have",
                           "want", "rating", "version_count", "has_youtube", "is_not_on_label", "genres", "styles",
                           "formats"})
    if (b.byte() % 8 != 0) cells.emplace(name, cell(b));
  records::CatalogRow row{[&](std::string_view column) -> std::optional<records::CatalogCell> {
    auto it = cells.find(column);
    if (it == cells.end()) return std::nullopt;
    return it->second;
  }};
  auto r = records::catalog_release_from_row(row);
  if (!r) fuzz::check_text(r.error());
  else if (r->first != r->second.release_id) fuzz::broken("the key is not the release id", "");
  return 0;
}
