#include "platform/credentials.hpp"

#include <libsecret/secret.h>
#include <sodium.h>

#include <memory>
#include <mutex>

namespace tovenal_desktop_lib::platform {
namespace {

// Lookups match on the two attributes alone, so entries written by other tools are found too.
const SecretSchema kSchema = [] {
  SecretSchema s{};
  s.name = "com.tovenal.desktop.Credential";
  s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return s;
}();

constexpr std::string_view kStoreFailure = "Platform secure storage failure: ";
constexpr std::string_view kNoAccess = "Couldn't access platform secure storage: ";
constexpr std::string_view kBadEncoding = "Data is not UTF-8 encoded";

// libsecret's shared service object is not documented as safe for concurrent sync calls, and
// the checks run on task threads beside the dispatcher.
std::mutex store_mutex;

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;

struct HashUnref {
  void operator()(GHashTable* h) const { g_hash_table_unref(h); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashUnref>;

// Zeroes the secret before libsecret releases it; we hold the only reference.
struct ValueUnref {
  void operator()(SecretValue* v) const {
    gsize len = 0;
    const gchar* bytes = secret_value_get(v, &len);
    if (bytes && len) sodium_memzero(const_cast<gchar*>(bytes), len);
    secret_value_unref(v);
  }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct ItemList {
  GList* list = nullptr;
  ~ItemList() { g_list_free_full(list, g_object_unref); }
};

std::string limit_text(std::string_view attribute, size_t limit) {
  return "Attribute '" + std::string(attribute) + "' is longer than platform limit of " + std::to_string(limit) +
         " chars";
}

// No bus, no Secret Service on it, or a keyring that stays locked.
bool unreachable(const GError* e) {
  if (e->domain == G_DBUS_ERROR) {
    switch (e->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
      default:
        return false;
    }
  }
  if (e->domain == SECRET_ERROR) return e->code == SECRET_ERROR_IS_LOCKED;
  if (e->domain == G_IO_ERROR) return e->code == G_IO_ERROR_CLOSED || e->code == G_IO_ERROR_CONNECTION_CLOSED;
  return false;
}

StoreOutcome failure(GError* raw, bool no_access) {
  ErrorPtr e(raw);
  if (!e) return {StoreStatus::failure, std::string(kStoreFailure) + "unknown error"};
  g_dbus_error_strip_remote_error(e.get());
  std::string_view prefix = (no_access || unreachable(e.get())) ? kNoAccess : kStoreFailure;
  return {StoreStatus::failure, std::string(prefix) + e->message};
}

AttributesPtr attributes(const CredentialEntry& entry) {
  return AttributesPtr(secret_attributes_build(&kSchema, "service", entry.service.c_str(), "account",
                                               entry.account.c_str(), nullptr));
}

// The shared service with an open session, or the failure to reach it.
ServicePtr service(StoreOutcome& out) {
  GError* err = nullptr;
  SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
  if (!s) out = failure(err, true);
  else if (err) g_error_free(err);
  return ServicePtr(s);
}

}  // namespace

void wipe(std::string& s) {
  sodium_memzero(s.data(), s.capacity());
  s.clear();
}

std::optional<size_t> utf16_length(std::string_view s) {
  size_t units = 0;
  size_t i = 0;
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      i += 1;
      units += 1;
      continue;
    }
    unsigned char lo = 0x80, hi = 0xBF;
    size_t len = 0;
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return std::nullopt;
    }
    if (i + 1 >= s.size()) return std::nullopt;
    unsigned char second = static_cast<unsigned char>(s[i + 1]);
    if (second < lo || second > hi) return std::nullopt;
    for (size_t k = 2; k < len; ++k)
      if (!cont(k)) return std::nullopt;
    i += len;
    units += len == 4 ? 2 : 1;
  }
  return units;
}

Result<CredentialEntry> open_credential(std::string_view service, std::string_view account) {
  if (account.size() > kAccountLimit) return fail(limit_text("user", kAccountLimit));
  CredentialEntry entry{std::string(service), std::string(account), ""};
  entry.label = entry.account + "." + entry.service;
  if (entry.label.size() > kTargetLimit) return fail(limit_text("target", kTargetLimit));
  return entry;
}

StoreOutcome read_credential_text(const CredentialEntry& entry, std::string& text) {
  wipe(text);
  std::lock_guard lock(store_mutex);
  StoreOutcome out;
  ServicePtr s = service(out);
  if (!s) return out;
  GError* err = nullptr;
  ValuePtr value(secret_service_lookup_sync(s.get(), &kSchema, attributes(entry).get(), nullptr, &err));
  if (err) return failure(err, false);
  if (!value) return {StoreStatus::no_entry, ""};
  gsize len = 0;
  const gchar* bytes = secret_value_get(value.get(), &len);
  std::string_view stored(bytes ? bytes : "", bytes ? len : 0);
  if (!utf16_length(stored)) return {StoreStatus::bad_encoding, std::string(kBadEncoding)};
  text.assign(stored);
  return out;
}

StoreOutcome write_credential_text(const CredentialEntry& entry, std::string_view text) {
  auto units = utf16_length(text);
  if (!units) return {StoreStatus::bad_encoding, std::string(kBadEncoding)};
  if (*units > kSecretUtf16Limit)
    return {StoreStatus::failure, limit_text("password encoded as UTF-16", 2 * kSecretUtf16Limit)};
  std::lock_guard lock(store_mutex);
  StoreOutcome out;
  ServicePtr s = service(out);
  if (!s) return out;
  ValuePtr value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
  AttributesPtr attrs = attributes(entry);
  GError* err = nullptr;
  // An item written by another program under the same attributes is taken over rather than
  // joined by a second one, so that the entry keeps one secret.
  ItemList found{secret_service_search_sync(
      s.get(), &kSchema, attrs.get(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
      nullptr, &err)};
  if (err) return failure(err, false);
  if (!found.list) {
    if (!secret_service_store_sync(s.get(), &kSchema, attrs.get(), SECRET_COLLECTION_DEFAULT, entry.label.c_str(),
                                   value.get(), nullptr, &err))
      return failure(err, false);
    return out;
  }
  auto* item = SECRET_ITEM(found.list->data);
  if (!secret_item_set_secret_sync(item, value.get(), nullptr, &err)) return failure(err, false);
  gchar* label = secret_item_get_label(item);
  bool relabel = !label || entry.label != label;
  g_free(label);
  if (relabel && !secret_item_set_label_sync(item, entry.label.c_str(), nullptr, &err)) return failure(err, false);
  for (GList* extra = found.list->next; extra; extra = extra->next)
    if (!secret_item_delete_sync(SECRET_ITEM(extra->data), nullptr, &err)) return failure(err, false);
  return out;
}

StoreOutcome delete_credential(const CredentialEntry& entry) {
  std::lock_guard lock(store_mutex);
  StoreOutcome out;
  ServicePtr s = service(out);
  if (!s) return out;
  GError* err = nullptr;
  bool removed = secret_service_clear_sync(s.get(), &kSchema, attributes(entry).get(), nullptr, &err);
  if (err) return failure(err, false);
  if (!removed) return {StoreStatus::no_entry, ""};
  return out;
}

CredentialStore secret_service_store() {
  return {read_credential_text, write_credential_text, delete_credential};
}

namespace {
CredentialStore& current_store() {
  static CredentialStore store = secret_service_store();
  return store;
}
}  // namespace

const CredentialStore& process_credential_store() { return current_store(); }
void set_process_credential_store(CredentialStore store) { current_store() = std::move(store); }

}  // namespace tovenal_desktop_lib::platform
