#pragma once
// The secret store: the Secret Service through libsecret. One secret per entry, found by the
// attributes "service" and "account", stored as UTF-8 text under a label that names the entry.
// Length limits are those of the Windows credential store, so every system accepts the same
// values.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tovenal_desktop_lib::platform {

struct CredentialEntry {
  std::string service;
  std::string account;
  std::string label;  // the account, a full stop and the service
};

enum class StoreStatus { ok, no_entry, bad_encoding, failure };

struct StoreOutcome {
  StoreStatus status = StoreStatus::ok;
  std::string message;  // the failure's text; empty for ok and no_entry
  bool ok() const { return status == StoreStatus::ok; }
  bool no_entry() const { return status == StoreStatus::no_entry; }
};

inline constexpr size_t kAccountLimit = 513;
inline constexpr size_t kTargetLimit = 32767;
inline constexpr size_t kSecretUtf16Limit = 1280;  // code units, 2560 bytes

// Builds the entry and tests the limits; the store is not touched.
Result<CredentialEntry> open_credential(std::string_view service, std::string_view account);
// `text` receives the stored text on success and is left empty otherwise.
StoreOutcome read_credential_text(const CredentialEntry& entry, std::string& text);
// Creates or replaces the entry's secret.
StoreOutcome write_credential_text(const CredentialEntry& entry, std::string_view text);
StoreOutcome delete_credential(const CredentialEntry& entry);
// The end began: the store's call that runs is cancelled, and every later one fails at once.
void end_store_calls();

// The three store operations as the settings commands reach them; tests put a scripted store
// in place of the Secret Service to provoke failures it does not produce on demand.
struct CredentialStore {
  std::function<StoreOutcome(const CredentialEntry&, std::string&)> read;
  std::function<StoreOutcome(const CredentialEntry&, std::string_view)> write;
  std::function<StoreOutcome(const CredentialEntry&)> remove;
};
CredentialStore secret_service_store();
const CredentialStore& process_credential_store();
// Not safe while commands run; for tests only.
void set_process_credential_store(CredentialStore store);

// The UTF-16 length of UTF-8 text; none when the text is not valid UTF-8 (NUL is valid).
std::optional<size_t> utf16_length(std::string_view utf8);

}  // namespace tovenal_desktop_lib::platform
