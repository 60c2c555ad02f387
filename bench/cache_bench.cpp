// Search cache speed: items appended per second (by batch size) and loading a saved search of
// 10,000 items, on a real file in a throwaway folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "search_cache/commands.hpp"
#include "search_cache/replies.hpp"
#include "search_cache/store.hpp"

namespace {

namespace sc = tovenal_desktop_lib::search_cache;
using tovenal_desktop_lib::json;

// Owns a fresh folder and the cache opened in it, so that each benchmark run starts from an empty
// store and leaves no files behind.
struct TempCache {
  std::string folder;
  std::unique_ptr<sc::SearchCacheDb> cache;
  TempCache() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovenal-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters inside tmpl itself, so on success tmpl already holds
    // the name of the folder it created.
    folder = mkdtemp(tmpl.data()) ? tmpl : "/tmp/tovenal-bench";
    cache = sc::open_search_cache(folder);
  }
  ~TempCache() {
    // The store is released before its folder is removed; as a plain member it would otherwise
    // outlive this body and still be open during the removal. The error_code overload reports a
    // failed removal through ec, where it is ignored, rather than throwing from a destructor.
    cache.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

// A result row of about the size the searches store.
json release_payload(int64_t n) {
  return {{"title", "Kind of Blue " + std::to_string(n)},
          {"artist", "Some Quintet"},
          {"year", 1959},
          {"have", 12345},
          {"want", 6789},
          {"genres", {"Jazz"}},
          {"styles", {"Modal", "Cool Jazz"}},
          {"formats", {"Vinyl", "LP", "Album", "Reissue"}},
          {"country", "US"},
          {"has_youtube", true},
          {"num_for_sale", 42},
          {"lowest_price", 19.99},
          {"rating", 4.71},
          {"uri", "https://www.discogs.com/release/" + std::to_string(1000000 + n)},
          {"thumb", "https://i.discogs.com/thumb/" + std::to_string(n) + ".jpg"},
          {"listing_id", nullptr},
          {"release_id", 1000000 + n},
          {"condition", nullptr},
          {"version_count", 17},
          {"unchanged", false}};
}

// All iterations append to the same saved search, which therefore grows during the run. next
// carries over from one batch to the next, so no item id is repeated.
void BM_AppendItems(benchmark::State& state) {
  TempCache t;
  std::string id = *sc::create_saved_search(*t.cache, "u1", "discogs", "bench");
  const int64_t batch = state.range(0);
  int64_t next = 0;
  for (auto _ : state) {
    // Building the payloads is kept off the clock, leaving the append call as the timed work.
    state.PauseTiming();
    std::vector<sc::SavedSearchItem> items;
    for (int64_t i = 0; i < batch; ++i, ++next) items.push_back({std::to_string(next), true, release_payload(next)});
    state.ResumeTiming();
    auto r = sc::append_saved_search_items(*t.cache, id, items);
    if (!r) state.SkipWithError(r.error().c_str());
  }
  // next has counted every item built: 4 iterations of 25 leave it at 100.
  state.SetItemsProcessed(next);
}
// Wall time is used so that waiting for the disk counts, which CPU time would leave out.
BENCHMARK(BM_AppendItems)->Arg(1)->Arg(25)->Arg(250)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A completed saved search with ids 0 to 9999, prepared before the timed loop starts.
struct LoadedCache {
  TempCache t;
  std::string id;
  LoadedCache() {
    id = *sc::create_saved_search(*t.cache, "u1", "discogs", "bench");
    std::vector<sc::SavedSearchItem> items;
    for (int64_t i = 0; i < 10000; ++i) items.push_back({std::to_string(i), true, release_payload(i)});
    (void)sc::append_saved_search_items(*t.cache, id, items);
    (void)sc::save_resume_state(*t.cache, id, {{"offset", 10000}, {"in_page", 0}}, sc::SavedStatus::Completed);
  }
};

// The store's load: rows read and every payload parsed.
void BM_LoadSavedSearch10k(benchmark::State& state) {
  LoadedCache c;
  for (auto _ : state) {
    auto d = sc::load_saved_search_detail(*c.t.cache, c.id, "u1");
    // Checking the count keeps a partial load from passing as a fast one.
    if (!d || d->items.size() != 10000) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_LoadSavedSearch10k)->Unit(benchmark::kMillisecond);

// What the interface waits for: the load plus the reply's JSON text.
void BM_LoadSavedSearchReply10k(benchmark::State& state) {
  LoadedCache c;
  size_t bytes = 0;
  for (auto _ : state) {
    auto d = sc::load_saved_search(c.id, "u1", *c.t.cache);
    if (!d) state.SkipWithError(d.error().c_str());
    std::string text = sc::write_saved_search_detail_json(*d);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  // Each pass loads the same saved search, so the size from the last pass stands for the run.
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LoadSavedSearchReply10k)->Unit(benchmark::kMillisecond);

}  // namespace
