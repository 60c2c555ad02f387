// Time and peak memory of reading an update manifest at its body cap, per shape, each in a child
// process of its own. "reader" is the manifest reader; "tree" builds the whole document as a
// JSON tree first, which is how manifests were read before.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "child_peak.hpp"
#include "records/json.hpp"
#include "updates/manifest.hpp"

namespace {

using namespace tovenal_desktop_lib;

constexpr size_t kBody = updates::kMaxManifestBytes;

std::string filled(std::string head, std::string_view unit, std::string tail) {
  while (head.size() + unit.size() + tail.size() <= kBody) head += unit;
  return head + tail;
}

const std::pair<const char*, std::function<std::string()>> kShapes[] = {
    {"long_notes", [] { return filled(R"({"version":"0.2.0","notes":")", "n", R"("})"); }},
    {"zeros_array", [] { return filled(R"({"version":"0.2.0","x":[0)", ",0", "]}"); }},
    {"empty_objects", [] { return filled(R"({"version":"0.2.0","x":[{})", ",{}", "]}"); }},
    {"short_keys", [] { return filled(R"({"version":"0.2.0","x":{"a":0)", R"(,"a":0)", "}}"); }},
    {"deep_arrays", [] { return "{\"x\":" + std::string(kBody / 2 - 8, '[') + std::string(kBody / 2 - 8, ']') + "}"; }},
    {"many_platforms", [] {
       std::string s = R"({"version":"0.2.0","platforms":{)";
       for (size_t i = 0; i < updates::kMaxManifestPlatforms; ++i)
         s += (i ? ",\"" : "\"") + std::to_string(i) + "\":{\"url\":\"" + std::string(3000, 'u') + "\"}";
       return s + "}}";
     }},
};

void run(benchmark::State& state, const std::function<std::string()>& make, bool tree) {
  const std::string body = make();
  bench::Measured m;
  for (auto _ : state) {
    m = bench::in_child([&] {
      if (tree) benchmark::DoNotOptimize(records::parse_json(body).ok());
      else benchmark::DoNotOptimize(updates::read_updater_manifest(body).ok());
    });
  }
  if (!m.ok) state.SkipWithError("the child did not report");
  state.counters["seconds"] = m.seconds;
  state.counters["peak_MiB"] = m.peak_mib;
  state.counters["body_KiB"] = body.size() / 1024.0;
}

int register_all() {
  for (const auto& [name, make] : kShapes) {
    for (bool tree : {false, true})
      benchmark::RegisterBenchmark((std::string(tree ? "tree/" : "reader/") + name).c_str(),
                                   [make = make, tree](benchmark::State& st) { run(st, make, tree); })
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
  }
  return 0;
}
const int registered = register_all();

}  // namespace
