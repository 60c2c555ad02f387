#include "searches/saved_search_claims.hpp"

#include <mutex>
#include <unordered_set>

namespace tovenal_desktop_lib::searches {
namespace {

struct ClaimedSearches {
  std::mutex m;
  std::unordered_set<std::string> ids;
};

ClaimedSearches& claimed() {
  static ClaimedSearches c;
  return c;
}

}  // namespace

bool claim_saved_search(const std::string& saved_search_id) {
  auto& c = claimed();
  std::lock_guard l(c.m);
  return c.ids.insert(saved_search_id).second;
}

void release_saved_search(const std::string& saved_search_id) {
  auto& c = claimed();
  std::lock_guard l(c.m);
  c.ids.erase(saved_search_id);
}

}  // namespace tovenal_desktop_lib::searches
