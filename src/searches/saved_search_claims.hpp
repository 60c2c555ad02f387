#pragma once
// One job per saved search at a time: a start claims the saved search before it writes to it,
// and that run alone gives it back, so a late release of an earlier run cannot free a later
// run's claim. Shared by the resumable searches.
#include <cstdint>
#include <optional>
#include <string>

namespace tovenal_desktop_lib::searches {

struct SavedSearchClaim {
  std::string saved_id;
  uint64_t token = 0;
  // Gives the saved search back when this claim still holds it; more calls do nothing.
  void release() const;
};

// None when a job already holds the saved search.
std::optional<SavedSearchClaim> claim_saved_search(const std::string& saved_search_id);

}  // namespace tovenal_desktop_lib::searches
