// Time and peak memory of reading one album page, per page shape: the sample pages and shapes
// that make a browser-rule HTML parser build far more than the page holds. Each page is read in
// a child process of its own, so "peak_MiB" is that read's own high-water mark.
// "page" reads through parse_bandcamp_album_page; "parser" hands the text to the HTML parser
// unchecked (how pages were read before they were looked at first). The parser runs of the
// hostile shapes take minutes and GiB: they run only with TOVENAL_BENCH_RAW_PARSER=1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "child_peak.hpp"
#include "sources/bandcamp_album_page.hpp"
#include "sources/html_doc.hpp"

namespace {

using namespace tovenal_desktop_lib;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TOVENAL_SOURCE_DIR) + "/tests/fixtures/bandcamp/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Distinct formatting elements left open inside a closed paragraph, then many paragraphs.
std::string open_formatting(size_t open, size_t paragraphs) {
  std::string page = "<p>";
  for (size_t i = 0; i < open; ++i) page += "<b id=" + std::to_string(i) + ">";
  return page + "</p>" + repeat("<p>x</p>", paragraphs);
}

std::string nested(size_t depth) { return repeat("<div>", depth) + "x" + repeat("</div>", depth); }

// What the check still lets through, filled up to the page cap: as deep as allowed with as many
// elements as allowed, then text.
std::string widest_accepted() {
  std::string page = repeat("<div>", 500) + repeat("<i>x</i>", 60000);
  page += std::string((10u << 20) - page.size() - 10, 'x');
  return page;
}

std::string one_huge_text() { return "<p>" + std::string((10u << 20) - 10, 'x') + "</p>"; }
std::string one_huge_attribute() {
  return "<div id=\"collectors-data\" data-blob=\"" + std::string((10u << 20) - 60, 'x') + "\"></div>";
}
std::string many_attributes() { return "<div" + repeat(" a", 5u << 20) + ">"; }
std::string many_comments() { return repeat("x<!---->", (10u << 20) / 8); }
std::string many_voids() { return repeat("<br>", (10u << 20) / 4); }

void run(benchmark::State& state, const std::function<std::string()>& make, bool raw) {
  if (raw && !std::getenv("TOVENAL_BENCH_RAW_PARSER")) {
    state.SkipWithError("set TOVENAL_BENCH_RAW_PARSER=1 to run the unchecked parser");
    return;
  }
  const std::string page = make();
  bench::Measured m;
  for (auto _ : state) {
    m = bench::in_child([&] {
      if (raw) {
        sources::HtmlDoc doc = sources::parse_html(page);
        benchmark::DoNotOptimize(sources::html_select(doc, "meta[property='og:title']").size());
      } else {
        records::BandcampRelease r;
        r.uri = "https://x.bandcamp.com/album/y";
        benchmark::DoNotOptimize(sources::parse_bandcamp_album_page(r, page, {"ambient"}));
      }
    });
  }
  if (!m.ok) state.SkipWithError("the child did not report");
  state.counters["seconds"] = m.seconds;
  state.counters["peak_MiB"] = m.peak_mib;
  state.counters["page_KiB"] = page.size() / 1024.0;
}

struct Shape {
  const char* name;
  std::function<std::string()> make;
  bool hostile;
};

const Shape kShapes[] = {
    {"sample_album_full", [] { return fixture("album_full.html"); }, false},
    {"sample_album_sparse", [] { return fixture("album_sparse.html"); }, false},
    {"sample_track_page", [] { return fixture("track_page.html"); }, false},
    {"open_formatting_3000x3000", [] { return open_formatting(3000, 3000); }, true},
    {"nested_div_50000", [] { return nested(50000); }, true},
    {"nested_div_200000", [] { return nested(200000); }, true},
    {"widest_accepted_10MiB", widest_accepted, false},
    {"one_text_10MiB", one_huge_text, false},
    {"one_attribute_10MiB", one_huge_attribute, false},
    {"attributes_10MiB", many_attributes, true},
    {"comments_10MiB", many_comments, true},
    {"void_elements_10MiB", many_voids, true},
};

int register_all() {
  for (const auto& s : kShapes) {
    benchmark::RegisterBenchmark((std::string("page/") + s.name).c_str(),
                                 [make = s.make](benchmark::State& st) { run(st, make, false); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("parser/") + s.name).c_str(),
                                 [make = s.make, hostile = s.hostile](benchmark::State& st) {
                                   run(st, make, hostile);
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}
const int registered = register_all();

}  // namespace
