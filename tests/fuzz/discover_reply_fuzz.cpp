// The Discover reply reader on whole reply bodies, and every result it reads turned into a
// release, which must write as JSON that reads back the same.
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "records/bandcamp_records.hpp"
#include "sources/bandcamp_discover.hpp"

using namespace tovenal_desktop_lib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const sources::BandcampSite site;
  auto reply = sources::read_discover_response(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reply) return 0;
  if (reply->cursor) fuzz::check_text(*reply->cursor);
  uint64_t position = 0;
  for (const auto& item : reply->results) {
    auto release = sources::discover_item_to_release(item, ++position, site);
    if (!release) continue;
    if (release->uri.rfind("https://", 0) != 0) fuzz::broken("a release address outside https", release->uri);
    fuzz::check_written(records::bandcamp_release_to_value(*release));
  }
  return 0;
}
