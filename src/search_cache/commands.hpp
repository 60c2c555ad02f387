#pragma once
// Bodies of the cache commands of the interface: saved searches of one user, and the progress
// of seller-inventory refreshes. Every body filters by the user id it is given.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "search_cache/db.hpp"
#include "search_cache/replies.hpp"

namespace tovenal_desktop_lib::search_cache {

// Favourites first, then newest change first.
Result<std::vector<SavedSearchSummary>> list_saved_searches(std::string_view user_id, std::string_view source,
                                                            SearchCacheDb& cache);
Result<SavedSearchDetail> load_saved_search(std::string_view search_id, std::string_view user_id,
                                            SearchCacheDb& cache);
// Deleting or starring an unknown or foreign search changes nothing and is no error.
Result<void> delete_saved_search(std::string_view search_id, std::string_view user_id, SearchCacheDb& cache);
Result<void> set_saved_search_favorite(std::string_view search_id, std::string_view user_id, bool favorite,
                                       SearchCacheDb& cache);
// The running search of that user and source changed last, or none.
Result<std::optional<std::string>> find_running_saved_search(std::string_view user_id, std::string_view source,
                                                             SearchCacheDb& cache);

// Resumes a running refresh up to page 100; anything else starts over at page 1.
Result<SellerRefreshState> begin_or_resume_seller_refresh(std::string_view user_id, std::string_view seller_username,
                                                          std::string_view started_at, SearchCacheDb& cache);
Result<void> checkpoint_seller_refresh(std::string_view user_id, std::string_view seller_username, int64_t next_page,
                                       int64_t total_pages, const std::vector<int64_t>& listing_ids,
                                       SearchCacheDb& cache);
Result<void> complete_seller_refresh(std::string_view user_id, std::string_view seller_username,
                                     SearchCacheDb& cache);
Result<void> delete_seller_refresh_cache(std::string_view user_id, std::string_view seller_username,
                                         SearchCacheDb& cache);

}  // namespace tovenal_desktop_lib::search_cache
