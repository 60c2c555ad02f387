// The album page reader on any text: its HTML, its JSON-LD scripts and its collectors data.
// It never fails and its texts stay valid; run with -rss_limit_mb so a page that makes the HTML
// parser build far more than the page holds is caught as running out of memory.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/utf8.hpp"
#include "sources/bandcamp_album_page.hpp"

using namespace tovenal_desktop_lib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pages reach the reader decoded, as the album fetch hands them over.
  std::string page;
  platform::append_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size), page);
  records::BandcampRelease r;
  r.uri = "https://artist.bandcamp.com/album/x";
  r.supportersCountType = "unavailable";
  r = sources::parse_bandcamp_album_page(std::move(r), page, {"deep-house", "ambient"});
  for (const std::string* t : {&r.title, &r.artist, &r.thumb, &r.description, &r.location, &r.label, &r.releaseDate,
                               &r.currency, &r.error})
    fuzz::check_text(*t);
  for (const auto& t : r.tags) fuzz::check_text(t);
  fuzz::check_written(records::bandcamp_release_to_value(r));
  return 0;
}
