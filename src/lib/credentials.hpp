#pragma once
// The user's settings in the secret store: Discogs tokens, the catalogue connection string and
// the device identifier.
#include <string>

#include "platform/result.hpp"

namespace tovenal_desktop_lib {

// The user's stored Discogs token, or the hint to Settings.
Result<std::string> require_discogs_token(const std::string& user_id);
// The stored catalogue connection string (trimmed), or the hint to Settings.
Result<std::string> require_catalog_dsn();

}  // namespace tovenal_desktop_lib
