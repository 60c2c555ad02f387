// The replies of the two lookups: a user's rating of a release and a release's styles.
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "sources/release_lookups.hpp"

using namespace tovenal_desktop_lib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto rating = sources::read_rating_reply(body); !rating)
    fuzz::check_text(rating.error());
  else if (*rating && **rating == 0)
    fuzz::broken("a rating of 0 was taken", body);
  auto styles = sources::read_release_styles_reply(body);
  if (!styles) {
    fuzz::check_text(styles.error());
    return 0;
  }
  for (const auto& s : *styles) fuzz::check_text(s);
  return 0;
}
