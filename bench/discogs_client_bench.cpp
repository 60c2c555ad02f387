// The Discogs client against the loopback fake with every pause skipped (the client's own
// overhead per request), and the memory of one search that streams the most rows it can.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "support/discogs_fake.hpp"
#include "support/test_app.hpp"
#include "sources/discogs_client.hpp"
#include "searches/discogs_search.hpp"
#include "platform/clock.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::net;
using namespace tovenal_desktop_lib::sources;
using namespace tovenal_desktop_lib::searches;

namespace {

// Pauses return at once: pacing zero.
platform::Clock no_pauses() {
  // Only sleep is replaced; whatever else the clock offers still comes from the real one.
  platform::Clock c = platform::real_clock();
  // The result tells whether the pause ran to its end: true at once, or false if the cancel flag
  // is already set. A null flag counts as not cancelled.
  c.sleep = [](platform::Millis, const std::atomic<bool>* cancel) { return !(cancel && cancel->load()); };
  return c;
}

// Reads one figure from the process status. The field name must include its colon, since the
// number is read from just after it: for "VmRSS:   2048 kB", atoll skips the blanks and stops at
// the unit, giving 2048. Returns -1 if no line starts with the field.
int64_t status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field));
  return -1;
}

void BM_DiscogsGetLoopback(benchmark::State& state) {
  test_support::FakeDiscogs fake(json{{"ratelimit_remaining", "60"}});
  // The clock is shared by the whole process, so the real one is put back after the loop for the
  // benchmarks that follow.
  platform::set_process_clock(no_pauses());
  auto client = make_http_client();
  if (!client) {
    state.SkipWithError(client.error().c_str());
    return;
  }
  const std::string address = fake.base() + "/releases/12345";
  for (auto _ : state) {
    auto r = discogs_get(*client, address, "bench-token", std::nullopt, kDiscogsAttempts);
    if (!r) {
      state.SkipWithError(r.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
  // The rate divides by the elapsed time, which is wall time here: 6,000 requests in 3 s show as
  // 2,000.
  state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
  platform::set_process_clock(platform::real_clock());
}
BENCHMARK(BM_DiscogsGetLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

// 200 pages of 50 results: the search examines 9,999 of them and streams every one.
void BM_SearchStreamingAllRows(benchmark::State& state) {
  test_support::FakeDiscogs fake(json{{"generate", {{"pages", 200}, {"per_page", 50}}}}, 600);
  config::OutsideSettings outside;
  outside.discogs_api_url = fake.base();
  platform::set_process_clock(no_pauses());
  records::SearchFilters filters;
  filters.year_start = 1900;
  filters.year_end = 2100;
  int64_t items = 0, rss_before = 0, rss_after = 0;
  for (auto _ : state) {
    test_support::TestApp t;
    // Atomic, so the totals hold even if events are emitted from more than one thread.
    std::atomic<int64_t> count{0};
    std::atomic<size_t> bytes{0};
    // Events are delivered and dropped, as the window does once the page has them.
    t.state->ops.emit = [&](std::string_view, const std::string& payload) {
      // This matches the serialized text, so it relies on the compact form: a space after the
      // colon would leave the count at zero.
      if (payload.find(R"("event":"item")") != std::string::npos) ++count;
      bytes += payload.size();
      return true;
    };
    // Read once the app exists, so that its own setup is not taken for growth caused by the
    // search.
    rss_before = status_kib("VmRSS:");
    auto reg = register_search(*t.registry, "search-", "x");
    // The job is called directly, not spawned, and the readings below are taken when it returns.
    discogs_search_job(t.app, outside, reg->id, platform::Secret("bench-token"), filters, reg->flag);
    rss_after = status_kib("VmRSS:");
    items = count.load();
    state.counters["event_bytes"] = static_cast<double>(bytes.load());
  }
  state.counters["items"] = static_cast<double>(items);
  state.counters["rss_before_kib"] = static_cast<double>(rss_before);
  state.counters["rss_after_kib"] = static_cast<double>(rss_after);
  // VmHWM is the peak of the whole process so far, including benchmarks run earlier in it; run
  // this one alone for a figure of its own.
  state.counters["peak_rss_kib"] = static_cast<double>(status_kib("VmHWM:"));
  platform::set_process_clock(platform::real_clock());
}
BENCHMARK(BM_SearchStreamingAllRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
