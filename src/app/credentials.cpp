/*
 * Keeps a Discogs token per user, one catalogue connection string and one device identifier in the
 * process credential store. The token and connection string functions name an entry and hand it,
 * still as a Result, to the shared helpers, which return a failed entry before they touch the
 * store. Reads that may find nothing go through load; those that need a value go through require.
 * The device identifier bypasses the helpers, because its caller must get a value even when the
 * store fails.
 */
#include "app/credentials.hpp"

#include <cstdint>

#include "searches/registry.hpp"
#include "platform/uuid.hpp"
#include "records/text.hpp"

namespace tovenal_desktop_lib {
namespace {

using platform::StoreStatus;

constexpr const char* kNoToken = "No hay token local de Discogs. Ve a Settings y guarda un personal access token.";
constexpr const char* kNoDsn =
    "No hay DSN local del catalogo. Ve a Settings y configura la conexion a discogs_catalog.";
constexpr const char* kTokenControl =
    "El token local de Discogs contiene saltos de linea u otros caracteres de control. Ve a Settings y "
    "guarda de nuevo tu personal access token.";

// The store reads into a plain string; it becomes a Secret at once, which wipes what it leaves.
Result<platform::Secret> load(const Result<platform::CredentialEntry>& entry) {
  if (!entry) return fail(entry.error());
  std::string text;
  auto r = platform::process_credential_store().read(*entry, text);
  platform::Secret secret(std::move(text));
  if (r.ok()) return secret;
  if (r.no_entry()) return platform::Secret();
  return fail(r.message);
}

Result<void> erase(const platform::CredentialEntry& entry) {
  auto r = platform::process_credential_store().remove(entry);
  // A missing entry counts as erased, so saving a blank value where nothing was stored succeeds
  // too.
  if (r.ok() || r.no_entry()) return {};
  return fail(r.message);
}

Result<void> save(const Result<platform::CredentialEntry>& entry, const platform::Secret& value) {
  if (!entry) return fail(entry.error());
  // " abc\n" is stored as "abc"; "  \n" trims to nothing and erases the entry instead of storing
  // an empty one.
  std::string_view trimmed = records::trim_unicode_whitespace(value.text());
  if (trimmed.empty()) return erase(*entry);
  auto r = platform::process_credential_store().write(*entry, trimmed);
  if (!r.ok()) return fail(r.message);
  return {};
}

Result<void> erase(const Result<platform::CredentialEntry>& entry) {
  if (!entry) return fail(entry.error());
  return erase(*entry);
}

// The stored text when it is not blank; `missing` for no entry or a blank one.
Result<platform::Secret> require(const Result<platform::CredentialEntry>& entry, const char* missing) {
  if (!entry) return fail(entry.error());
  std::string text;
  auto r = platform::process_credential_store().read(*entry, text);
  platform::Secret secret(std::move(text));
  // Tested before the general failure, so a missing entry gives the hint to Settings and not the
  // store's own message.
  if (r.no_entry()) return fail(missing);
  if (!r.ok()) return fail(r.message);
  // This only refuses blank text. A value that passes keeps its surrounding whitespace, so a
  // caller that needs it trimmed does that itself.
  if (records::is_blank(secret.text())) return fail(missing);
  return secret;
}

}  // namespace

// User "42" gets the entry "discogs-token:42". Changing the prefix would put tokens already stored
// out of reach.
Result<platform::CredentialEntry> discogs_token_entry(const std::string& user_id) {
  return platform::open_credential(kCredentialService, "discogs-token:" + user_id);
}

Result<platform::CredentialEntry> catalog_dsn_entry() {
  return platform::open_credential(kCredentialService, "catalog-dsn");
}

std::string get_device_id() {
  auto entry = platform::open_credential(kCredentialService, "device-id");
  // Without an entry there is nowhere to keep an identifier, so this one serves the current call
  // alone.
  if (!entry) return platform::random_uuid_v4();
  std::string stored;
  auto r = platform::process_credential_store().read(*entry, stored);
  if (r.ok() && !records::is_blank(stored)) return stored;
  std::string id = platform::random_uuid_v4();
  // A store that failed for a moment must not lose the identifier it holds: only a missing,
  // blank or unreadable one is replaced.
  bool replace = r.ok() || r.no_entry() || r.status == StoreStatus::bad_encoding;
  // The result is dropped because the caller gets the new identifier whether or not it could be
  // stored.
  if (replace) (void)platform::process_credential_store().write(*entry, id);
  return id;
}

Result<platform::Secret> load_catalog_dsn() { return load(catalog_dsn_entry()); }
Result<void> save_catalog_dsn(const platform::Secret& dsn) { return save(catalog_dsn_entry(), dsn); }
Result<void> delete_catalog_dsn() { return erase(catalog_dsn_entry()); }

Result<platform::Secret> load_discogs_token(const std::string& user_id) {
  return load(discogs_token_entry(user_id));
}
Result<void> save_discogs_token(const std::string& user_id, const platform::Secret& token) {
  return save(discogs_token_entry(user_id), token);
}
Result<void> delete_discogs_token(const std::string& user_id) { return erase(discogs_token_entry(user_id)); }

Result<platform::Secret> require_discogs_token(const std::string& user_id) {
  auto token = require(discogs_token_entry(user_id), kNoToken);
  // A failure from require skips this test and is returned unchanged below.
  if (token && records::has_control_characters(token->text())) return fail(kTokenControl);
  return token;
}

Result<platform::Secret> require_catalog_dsn() {
  auto dsn = require(catalog_dsn_entry(), kNoDsn);
  if (!dsn) return dsn;
  // Saving trims already, but an entry written by other means may still carry whitespace around
  // the text.
  return platform::Secret(records::trim_unicode_whitespace(dsn->text()));
}

}  // namespace tovenal_desktop_lib
