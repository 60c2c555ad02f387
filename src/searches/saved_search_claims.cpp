/*
 * A process-wide table maps claimed saved search ids to their holders' tokens. A claim inserts an
 * entry and a release erases it when the token matches, both under one mutex.
 */
#include "searches/saved_search_claims.hpp"

#include <mutex>
#include <unordered_map>

namespace tovenal_desktop_lib::searches {
namespace {

struct ClaimedSearches {
  std::mutex m;
  uint64_t last_token = 0;
  std::unordered_map<std::string, uint64_t> holders;
};

ClaimedSearches& claimed() {
  static ClaimedSearches c;
  return c;
}

}  // namespace

std::optional<SavedSearchClaim> claim_saved_search(const std::string& saved_search_id) {
  auto& c = claimed();
  std::lock_guard l(c.m);
  auto [it, fresh] = c.holders.try_emplace(saved_search_id, c.last_token + 1);
  if (!fresh) return std::nullopt;
  // With last_token at 4 the entry just stored holds 5, so a late release carrying 4 no longer
  // matches. A refused claim uses up no token.
  ++c.last_token;
  return SavedSearchClaim{saved_search_id, it->second};
}

void SavedSearchClaim::release() const {
  auto& c = claimed();
  std::lock_guard l(c.m);
  if (auto it = c.holders.find(saved_id); it != c.holders.end() && it->second == token) c.holders.erase(it);
}

}  // namespace tovenal_desktop_lib::searches
