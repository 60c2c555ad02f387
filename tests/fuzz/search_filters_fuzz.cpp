// The filter readers on any JSON: what they accept is written and read back unchanged.
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "records/search_filters.hpp"

using namespace tovenal_desktop_lib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto v = records::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!v) {
    fuzz::check_text(v.error());
    return 0;
  }
  fuzz::check_written(*v);
  auto direct = records::read_search_filters(*v);
  auto by_value = records::search_filters_from_json_value(*v);
  // Both must accept or both refuse. The comparison below dereferences by_value knowing only that
  // direct holds a value, so agreement has to be settled first.
  if (bool(direct) != bool(by_value)) fuzz::broken("the two readers disagree", records::serialize_json(*v));
  if (!direct) {
    fuzz::check_text(direct.error());
    return 0;
  }
  if (!(*direct == *by_value)) fuzz::broken("the two readers read differently", records::serialize_json(*v));
  std::string text = records::write_search_filters_json(*direct);
  auto again = records::parse_json(text);
  if (!again) fuzz::broken("written filters do not parse", text);
  auto reread = records::read_search_filters(*again);
  // The filters are compared as read values, not as text, since the input may spell the same
  // filters with other spacing or key order than the writer uses.
  if (!reread || !(*reread == *direct)) fuzz::broken("written filters read back changed", text);
  fuzz::check_written(records::search_filters_to_value(*direct));
  return 0;
}
