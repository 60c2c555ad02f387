#pragma once
// One job per saved search at a time: a start claims the saved search before it writes to it,
// and the job gives it back when it ends. Shared by the resumable searches.
#include <string>

namespace tovenal_desktop_lib::searches {

// False when a job already holds the saved search.
bool claim_saved_search(const std::string& saved_search_id);
void release_saved_search(const std::string& saved_search_id);

}  // namespace tovenal_desktop_lib::searches
