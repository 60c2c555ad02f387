// Prints, for psql, the catalogue statement of a filter set (JSON argument) run once without
// batches: the search's own text and parameters (PREPARE and EXECUTE).
#include <cstdio>
#include <string>

#include "sources/catalog_query.hpp"
#include "records/json.hpp"
#include "records/search_filters.hpp"

using namespace tovenal_desktop_lib;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: catalog_statement FILTERS_JSON\n");
    return 2;
  }
  auto value = records::parse_json(argv[1]);
  if (!value) return std::fprintf(stderr, "%s\n", value.error().c_str()), 1;
  auto filters = records::read_search_filters(*value);
  if (!filters) return std::fprintf(stderr, "%s\n", filters.error().c_str()), 1;
  auto q = sources::build_catalog_query_all(*filters, true, true);
  if (!q) return std::fprintf(stderr, "%s\n", q.error().c_str()), 1;
  std::string out = "PREPARE catalog_all AS " + q->text + ";\nEXECUTE catalog_all";
  for (size_t i = 0; i < q->params.size(); ++i) {
    out += i ? ", '" : "('";
    for (char c : q->params[i]) out += c == '\'' ? std::string("''") : std::string(1, c);
    out += "'";
  }
  if (!q->params.empty()) out += ")";
  out += ";\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}
