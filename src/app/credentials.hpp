#pragma once
// The user's settings in the secret store: Discogs tokens, the catalogue connection string and
// the device identifier.
#include <string>

#include "platform/credentials.hpp"
#include "platform/result.hpp"
#include "platform/secret.hpp"

namespace tovenal_desktop_lib {

inline constexpr const char* kCredentialService = "discogs-tovenal";

// The entry of one user's Discogs token ("discogs-token:" and the user id, as given).
Result<platform::CredentialEntry> discogs_token_entry(const std::string& user_id);
// The entry of the catalogue connection string ("catalog-dsn").
Result<platform::CredentialEntry> catalog_dsn_entry();

// The stable device identifier, created on first request; never fails.
std::string get_device_id();

// Loads answer the text exactly as stored, or "" when there is none. Saves trim the value; a
// blank value deletes the entry. Deleting a missing entry succeeds.
Result<platform::Secret> load_catalog_dsn();
Result<void> save_catalog_dsn(const platform::Secret& dsn);
Result<void> delete_catalog_dsn();
Result<platform::Secret> load_discogs_token(const std::string& user_id);
Result<void> save_discogs_token(const std::string& user_id, const platform::Secret& token);
Result<void> delete_discogs_token(const std::string& user_id);

// The user's stored Discogs token, or the hint to Settings. A token holding control characters
// is refused, so it never reaches an HTTP header.
Result<platform::Secret> require_discogs_token(const std::string& user_id);
// The stored catalogue connection string (trimmed), or the hint to Settings.
Result<platform::Secret> require_catalog_dsn();

}  // namespace tovenal_desktop_lib
