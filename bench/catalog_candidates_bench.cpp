// One page of the catalogue service's candidates at its body cap, fetched from the loopback
// fake and read: the time it takes and how far the peak memory grows over the body's size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "records/json.hpp"
#include "sources/catalog_candidates.hpp"
#include "support/catalog_service_fake.hpp"

using namespace tovenal_desktop_lib;

namespace {

int64_t status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field));
  return -1;
}

// Real-shaped candidates up to just below the cap.
std::string page_at_cap() {
  std::string body = R"({"total":999999,"has_more":true,"items":[)";
  body.reserve(sources::kCandidatePageBodyCap);
  for (int64_t id = 1;; ++id) {
    json c = {{"release_id", id},
              {"master_id", id * 7},
              {"title", "Un titulo de disco de longitud corriente " + std::to_string(id)},
              {"artist", "Artista Con Nombre, The"},
              {"year", 1970 + id % 50},
              {"country", "Spain"},
              {"uri", "https://www.discogs.com/release/" + std::to_string(id) + "-Artista-Un-Titulo"},
              {"thumb", "https://i.discogs.com/aBcDeFgHiJkLmNoPqRsTuVwXyZ/rs:fit/g:sm/q:40/h:150/w:150/" +
                            std::to_string(id) + ".jpeg"}};
    std::string text = records::serialize_json(c);
    if (body.size() + text.size() + 3 > sources::kCandidatePageBodyCap) break;
    if (id > 1) body += ',';
    body += text;
  }
  return body + "]}";
}

void BM_CandidatePageAtItsCap(benchmark::State& state) {
  std::string body = page_at_cap();
  const size_t body_size = body.size();
  test_support::FakeCatalogService fake(
      json{{"rules", {{{"path", "/catalog/candidates"}, {"status", 200}, {"body", std::move(body)}}}}});
  auto client = net::make_http_client();
  if (!client) {
    state.SkipWithError(client.error().c_str());
    return;
  }
  records::SearchFilters filters;
  // The peak from here on: what one page costs on top of what the program already holds.
  std::ofstream("/proc/self/clear_refs") << "5";
  const int64_t before = status_kib("VmRSS:");
  size_t count = 0;
  for (auto _ : state) {
    auto page = sources::request_candidate_page(*client, fake.base(), 0, "bench-token", filters);
    if (!page) {
      state.SkipWithError(page.error().c_str());
      break;
    }
    count = page->candidates.size();
  }
  const double mib = 1024.0;
  state.counters["candidates"] = static_cast<double>(count);
  state.counters["body_MiB"] = static_cast<double>(body_size) / (1 << 20);
  state.counters["peak_growth_MiB"] = static_cast<double>(status_kib("VmHWM:") - before) / mib;
  state.counters["cap_MiB"] = static_cast<double>(sources::kCandidatePageBodyCap) / (1 << 20);
}
BENCHMARK(BM_CandidatePageAtItsCap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
