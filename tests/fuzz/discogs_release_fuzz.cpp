// The mapping of Discogs JSON onto result rows: a search item and a release, as two JSON
// documents on the first two lines of the input.
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "records/discogs_release.hpp"

using namespace tovenal_desktop_lib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nl = in.find('\n');
  auto item = records::parse_json(in.substr(0, nl));
  auto release = records::parse_json(nl == std::string_view::npos ? std::string_view("{}") : in.substr(nl + 1));
  if (!item || !release) return 0;
  records::DiscogsRelease row = records::release_json_to_row(*item, *release);
  fuzz::check_written(records::discogs_release_to_value(row));
  records::SearchFilters f;
  f.year_start = 1950;
  f.year_end = 2020;
  f.genres = {"rock"};
  f.formats_selected = {"vinyl"};
  (void)records::release_matches_filters(*release, f, std::nullopt);
  (void)records::release_matches_filters(*release, f, std::string("https://i.example/cover.jpg"));
  (void)records::pick_cover_image(*release);
  (void)records::community_rating_average(*release);
  return 0;
}
