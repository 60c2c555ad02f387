// Prints, for psql, the catalogue statement of a filter set (JSON, last argument) run once
// without batches: by default the search's own text and parameters (PREPARE and EXECUTE); with
// --hybrid the hybrid search's form (no live filters, no tag lists); with --ids the search's
// stream of matching ids; with --head its first-batch statement.
#include <cstdio>
#include <cstring>
#include <string>

#include "sources/catalog_query.hpp"
#include "records/json.hpp"
#include "records/search_filters.hpp"

using namespace tovenal_desktop_lib;

int main(int argc, char** argv) {
  bool hybrid = argc == 3 && std::strcmp(argv[1], "--hybrid") == 0;
  bool ids = argc == 3 && std::strcmp(argv[1], "--ids") == 0;
  bool head = argc == 3 && std::strcmp(argv[1], "--head") == 0;
  if (argc != 2 && !hybrid && !ids && !head) {
    std::fprintf(stderr, "usage: catalog_statement [--hybrid | --ids | --head] FILTERS_JSON\n");
    return 2;
  }
  auto value = records::parse_json(argv[argc - 1]);
  if (!value) return std::fprintf(stderr, "%s\n", value.error().c_str()), 1;
  auto filters = records::read_search_filters(*value);
  if (!filters) return std::fprintf(stderr, "%s\n", filters.error().c_str()), 1;
  auto q = sources::build_catalog_query_all(*filters, {.live_filters = !hybrid, .tag_lists = !hybrid});
  if (!q) return std::fprintf(stderr, "%s\n", q.error().c_str()), 1;
  if (ids || head) {
    auto read = sources::build_catalog_read(*filters, {.live_filters = true, .tag_lists = true});
    if (!read) return std::fprintf(stderr, "%s\n", read.error().c_str()), 1;
    q = read->ids;
    if (head) q->text = read->head;
  }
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
