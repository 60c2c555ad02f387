// Discogs releases mapped to result rows and tested against the filters, per second, from the
// fixture releases and their search items.
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "records/discogs_release.hpp"
#include "records/predicates.hpp"

namespace {

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::records;

// Throws with the fixture's name when it cannot be parsed. A file that fails to open ends the same
// way, because it yields empty text, which is not valid JSON.
json load(const std::string& name) {
  std::ifstream in(std::string(TOVENAL_SOURCE_DIR) + "/tests/fixtures/discogs/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  auto parsed = parse_json(ss.str());
  if (!parsed) throw std::runtime_error(name + ": " + parsed.error());
  return *parsed;
}

// A release together with the search item that has the same id.
struct Pair {
  json item;
  json release;
};

// Built on the first call and kept for the process, so both benchmarks that use it share one read
// of the files.
const std::vector<Pair>& fixture() {
  static const std::vector<Pair> pairs = [] {
    std::map<int64_t, json> items;
    // Indexed by id for the join below; if an id occurs twice, the later item replaces the
    // earlier.
    for (const auto& i : load("search_items.json")) items[i.at("id").get<int64_t>()] = i;
    std::vector<Pair> out;
    for (const auto& r : load("releases.json")) {
      auto it = items.find(r.at("id").get<int64_t>());
      // A release without a search item is kept with an empty object, so it is still mapped and
      // counted, with no thumb to fall back on.
      out.push_back({it == items.end() ? json::object() : it->second, r});
    }
    return out;
  }();
  return pairs;
}

// The base that the other filter sets start from and then narrow.
SearchFilters open_filters() {
  SearchFilters f;
  f.year_end = 9999;
  f.type_selected = "Todos";
  f.youtube_status = "Todos";
  return f;
}

// What a collector typically asks for: lists to normalise on both sides, and every test run.
SearchFilters typical_filters() {
  SearchFilters f = open_filters();
  f.sin_anyo = true;  // so the odd-year releases reach the later tests too
  f.genres = {"Rock"};
  f.exclude_styles = {"Punk", "Noise"};
  f.formats_selected = {"Vinyl", "LP", "Cassette"};
  f.countries_selected = {"Spain", "Mexico", "España"};
  f.exclude_various = true;
  f.exclude_white_label = true;
  f.precio_maximo = 50;
  return f;
}

// Each release is both tested and mapped, even when the filters reject it. The mapping work is
// therefore the same for every filter set, and a difference between two results comes from the
// filtering.
void map_and_filter(benchmark::State& state, const SearchFilters& filters) {
  const auto& pairs = fixture();
  int64_t kept = 0;
  for (auto _ : state) {
    for (const auto& p : pairs) {
      const json* thumb = json_member(p.item, "thumb");
      // Stays empty when the item's thumb is absent or is not a string.
      std::optional<std::string> fallback;
      if (thumb && thumb->is_string()) fallback = thumb->get<std::string>();
      if (release_matches_filters(p.release, filters, fallback)) ++kept;
      DiscogsRelease row = release_json_to_row(p.item, p.release);
      benchmark::DoNotOptimize(row);
    }
  }
  // Using the total keeps the compiler from dropping the filter calls whose result feeds it.
  benchmark::DoNotOptimize(kept);
  // Counts releases, not passes: 3 passes over 20 pairs make 60 items.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
  state.SetLabel("releases");
}

void BM_MapAndFilterOpen(benchmark::State& state) { map_and_filter(state, open_filters()); }
void BM_MapAndFilterTypical(benchmark::State& state) { map_and_filter(state, typical_filters()); }

// The release shares Rock, Vinyl, LP and Mexico with the wanted lists and has neither excluded
// style, so those lists give no reason to reject it.
void BM_SellerPredicateTypical(benchmark::State& state) {
  CatalogSellerRelease r{.release_id = 42, .master_id = 7, .title = "Cinta Roja", .artist = "Hermanos Vela, Los",
                         .year = 1987, .country = "Mexico", .thumb = "t.jpg", .uri = "u", .have = 10, .want = 20,
                         .rating = 4.0, .version_count = 3, .has_youtube = true, .is_not_on_label = false,
                         .genres = {"Rock", "Latin"}, .styles = {"Synth-pop"}, .formats = {"Vinyl", "LP", "Album"}};
  SearchFilters f = open_filters();
  f.genres = {"Rock"};
  f.exclude_styles = {"Punk", "Noise"};
  f.formats_selected = {"Vinyl", "LP", "Cassette"};
  f.countries_selected = {"Spain", "Mexico", "España"};
  f.exclude_various = true;
  f.exclude_white_label = true;
  f.precio_maximo = 50;
  for (auto _ : state) benchmark::DoNotOptimize(seller_release_matches_filters(r, f, 15.0));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MapAndFilterOpen);
BENCHMARK(BM_MapAndFilterTypical);
BENCHMARK(BM_SellerPredicateTypical);

}  // namespace
