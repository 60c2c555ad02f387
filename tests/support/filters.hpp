#pragma once
// The filters most search tests start from: a year range and nothing else set.
#include <cstdint>

#include "records/search_filters.hpp"

namespace tovenal_desktop_lib::test_support {

inline records::SearchFilters years(int64_t from, int64_t to) {
  records::SearchFilters f;
  f.year_start = from;
  f.year_end = to;
  return f;
}

// Wide enough for every release of the fixtures and fakes.
inline records::SearchFilters wide_filters() { return years(1900, 2100); }

// The "filters" argument of a start command.
inline json filters_arg(const records::SearchFilters& f = wide_filters()) {
  return records::search_filters_to_value(f);
}

}  // namespace tovenal_desktop_lib::test_support
