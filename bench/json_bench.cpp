// The compact writer and the event envelope, the hot path of every streamed result.
#include <benchmark/benchmark.h>

#include "searches/events.hpp"
#include "records/json.hpp"

using namespace tovenal_desktop_lib;

namespace {

// Parsed from text before the timed loops, so parsing is not part of any result.
json sample_card() {
  return json::parse(R"({"artist":"Miles Davis","condition":null,"country":"US","formats":["LP","Album","Vinyl"],
    "genres":["Jazz"],"has_youtube":true,"have":12345,"listing_id":null,"lowest_price":24.99,"num_for_sale":87,
    "rating":4.61,"release_id":1234567,"styles":["Modal","Cool Jazz"],"thumb":"https://i.discogs.com/abc/def.jpeg",
    "title":"Kind Of Blue","unchanged":false,"uri":"https://www.discogs.com/release/1234567-Kind-Of-Blue",
    "version_count":342,"want":6789,"year":1959})");
}

void BM_WriteCard(benchmark::State& state) {
  json card = sample_card();
  std::string out;
  for (auto _ : state) {
    // Clearing keeps the string's capacity in practice, so passes after the first measure writing
    // rather than allocation.
    out.clear();
    records::write_json(card, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Every pass writes the same card, so the length of the last output times the iterations gives
  // the total bytes.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteCard);

void BM_WriteDoubles(benchmark::State& state) {
  // A mix of short decimals, very large and small magnitudes, and 1.0 / 3, which has no short
  // decimal form.
  double values[] = {0.1, 24.99, 1e16, 0.000001, 123456.789, 4.61, 1.0 / 3};
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (double d : values) records::write_double(d, out);
    benchmark::DoNotOptimize(out.data());
  }
  // The 7 is the length of values and must change with it.
  state.SetItemsProcessed(state.iterations() * 7);
}
BENCHMARK(BM_WriteDoubles);

void BM_ItemEventLine(benchmark::State& state) {
  json card = sample_card();
  std::string out;
  int64_t idx = 0;
  for (auto _ : state) {
    out.clear();
    // Building the event is timed too, including a copy of the card into its data, so this result
    // covers more than the writer.
    SearchEvent e{"catalog-search-1700000000000", "item", json{{"card", card}, {"idx", ++idx}}};
    write_search_event_json(e, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ItemEventLine);

}  // namespace
