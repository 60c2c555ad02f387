#include "platform/credentials.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <mutex>

#include "platform/glib_handle.hpp"
#include "platform/secret.hpp"
#include "platform/utf8.hpp"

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
constexpr std::string_view kNoAnswer = "the Secret Service did not answer within 5 s";
constexpr std::string_view kEnding = "the program is ending";
constexpr std::string_view kLocked =
    "Couldn't access platform secure storage: the keyring is locked; unlock it and try again";
// A Secret Service that stops answering holds a command for at most this, its first connection
// included, not for D-Bus's 25 s per call.
constexpr int kCallTimeoutMs = 5000;

// libsecret's shared service object is not documented as safe for concurrent sync calls, and
// the checks run on task threads beside the dispatcher.
std::mutex store_mutex;

// Every D-Bus object libsecret makes answers its signals on the main context that was the
// thread's default when it was made, and dropping one queues its clean-up there. Left to the
// process's default context, which the headless program never runs, each read would leave about
// a kilobyte behind for good; so the store's calls run with a context of their own, and what
// they queued runs before the lock is given back. Declared right after taking the lock: it
// ends after every object of the call is dropped.
GMainContext* store_context() {
  static GMainContext* const c = g_main_context_new();
  return c;
}

class StoreContext {
 public:
  StoreContext() { g_main_context_push_thread_default(store_context()); }
  ~StoreContext() {
    while (g_main_context_iteration(store_context(), FALSE)) {
    }
    g_main_context_pop_thread_default(store_context());
  }
  StoreContext(const StoreContext&) = delete;
  StoreContext& operator=(const StoreContext&) = delete;
};

// The operation that runs, so that the end can cancel it, and whether the end began.
std::mutex ending_mutex;
GCancellable* running = nullptr;
bool ending = false;

// One read, write or delete: each of its calls is started asynchronously with the operation's
// cancellable and waited for on the store's context, so that the end cancels it and its
// deadline bounds all of them together.
class Operation {
 public:
  Operation() : cancel_(g_cancellable_new()), deadline_(g_timeout_source_new(kCallTimeoutMs)) {
    g_source_set_callback(deadline_.get(), on_deadline, this, nullptr);
    g_source_attach(deadline_.get(), store_context());
    std::lock_guard l(ending_mutex);
    running = cancel_.get();
    if (ending) g_cancellable_cancel(cancel_.get());
  }
  ~Operation() {
    g_source_destroy(deadline_.get());
    std::lock_guard l(ending_mutex);
    running = nullptr;
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  GCancellable* cancellable() const { return cancel_.get(); }
  static void done(GObject*, GAsyncResult* r, gpointer self) {
    static_cast<Operation*>(self)->result_.reset(G_ASYNC_RESULT(g_object_ref(r)));
  }
  // The result of the call started with `done` and this operation.
  GObjectHandle<GAsyncResult> result() {
    while (!result_) g_main_context_iteration(store_context(), TRUE);
    return std::move(result_);
  }
  bool timed_out() const { return timed_out_; }

 private:
  static gboolean on_deadline(gpointer self) {
    auto* op = static_cast<Operation*>(self);
    op->timed_out_ = true;
    g_cancellable_cancel(op->cancel_.get());
    return G_SOURCE_REMOVE;
  }
  GObjectHandle<GCancellable> cancel_;
  GHandle<GSource, g_source_unref> deadline_;
  GObjectHandle<GAsyncResult> result_;
  bool timed_out_ = false;
};

using ServicePtr = GObjectHandle<SecretService>;
using AttributesPtr = GHandle<GHashTable, g_hash_table_unref>;

// Zeroes the secret before libsecret releases it; the item that shares it is dropped next.
void wipe_and_unref(SecretValue* v) {
  gsize len = 0;
  const gchar* bytes = secret_value_get(v, &len);
  wipe_bytes(const_cast<gchar*>(bytes), len);
  secret_value_unref(v);
}
using ValuePtr = GHandle<SecretValue, wipe_and_unref>;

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

StoreOutcome locked() { return {StoreStatus::failure, std::string(kLocked)}; }

StoreOutcome failure(const Operation& op, GError* raw, bool no_access) {
  GErrorHandle e(raw);
  if (!e) return {StoreStatus::failure, std::string(kStoreFailure) + "unknown error"};
  if (g_error_matches(e.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
    return {StoreStatus::failure, std::string(kNoAccess).append(op.timed_out() ? kNoAnswer : kEnding)};
  if (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED) return locked();
  g_dbus_error_strip_remote_error(e.get());
  std::string_view prefix = (no_access || unreachable(e.get())) ? kNoAccess : kStoreFailure;
  return {StoreStatus::failure, std::string(prefix) + e->message};
}

AttributesPtr attributes(const CredentialEntry& entry) {
  return AttributesPtr(secret_attributes_build(&kSchema, "service", entry.service.c_str(), "account",
                                               entry.account.c_str(), nullptr));
}

// The shared service with an open session, or the failure to reach it.
ServicePtr service(Operation& op, StoreOutcome& out) {
  GError* err = nullptr;
  secret_service_get(SECRET_SERVICE_OPEN_SESSION, op.cancellable(), Operation::done, &op);
  SecretService* s = secret_service_get_finish(op.result().get(), &err);
  if (!s) out = failure(op, err, true);
  else g_clear_error(&err);
  return ServicePtr(s);
}

// The entry's items in every collection, locked ones included. Nothing here or below ever asks
// the service to unlock: that would show a prompt, and an unanswered prompt blocks for good.
StoreOutcome find_items(Operation& op, SecretService* s, const CredentialEntry& entry, ItemList& found) {
  GError* err = nullptr;
  secret_service_search(s, &kSchema, attributes(entry).get(), SECRET_SEARCH_ALL, op.cancellable(), Operation::done,
                        &op);
  found.list = secret_service_search_finish(s, op.result().get(), &err);
  if (err) return failure(op, err, false);
  return {};
}

bool any_locked(const ItemList& items) {
  for (GList* l = items.list; l; l = l->next)
    if (secret_item_get_locked(SECRET_ITEM(l->data))) return true;
  return false;
}

// New items go to the default collection, which must exist and be open already.
StoreOutcome default_collection_open(Operation& op, SecretService* s) {
  GError* err = nullptr;
  secret_collection_for_alias(s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, op.cancellable(), Operation::done,
                              &op);
  GObjectHandle<SecretCollection> c(secret_collection_for_alias_finish(op.result().get(), &err));
  if (err) return failure(op, err, false);
  if (!c) return {StoreStatus::failure, std::string(kNoAccess) + "there is no default keyring"};
  if (secret_collection_get_locked(c.get())) return locked();
  return {};
}

// A call on an item that answers only whether it worked.
template <class Start, class Finish>
StoreOutcome item_call(Operation& op, Start start, Finish finish) {
  GError* err = nullptr;
  start(op.cancellable(), Operation::done, &op);
  if (!finish(op.result().get(), &err)) return failure(op, err, false);
  return {};
}

StoreOutcome delete_item(Operation& op, SecretItem* item) {
  return item_call(
      op, [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) { secret_item_delete(item, c, cb, d); },
      [&](GAsyncResult* r, GError** e) { return secret_item_delete_finish(item, r, e); });
}

}  // namespace

std::optional<size_t> utf16_length(std::string_view s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size();) {
    Utf8Step st = utf8_step(s, i);
    if (!st.valid) return std::nullopt;
    units += st.length == 4 ? 2 : 1;
    i += st.length;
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
  StoreContext calls;
  Operation op;
  StoreOutcome out;
  ServicePtr s = service(op, out);
  if (!s) return out;
  ItemList found;
  if (out = find_items(op, s.get(), entry, found); !out.ok()) return out;
  SecretItem* item = nullptr;
  for (GList* l = found.list; l && !item; l = l->next)
    if (!secret_item_get_locked(SECRET_ITEM(l->data))) item = SECRET_ITEM(l->data);
  // A locked entry is not a missing one: the searches would tell the user to save it again.
  if (!item) return found.list ? locked() : StoreOutcome{StoreStatus::no_entry, ""};
  out = item_call(
      op, [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) { secret_item_load_secret(item, c, cb, d); },
      [&](GAsyncResult* r, GError** e) { return secret_item_load_secret_finish(item, r, e); });
  if (!out.ok()) return out;
  ValuePtr value(secret_item_get_secret(item));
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
  StoreContext calls;
  Operation op;
  StoreOutcome out;
  ServicePtr s = service(op, out);
  if (!s) return out;
  ValuePtr value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
  AttributesPtr attrs = attributes(entry);
  // An item written by another program under the same attributes is taken over rather than
  // joined by a second one, so that the entry keeps one secret.
  ItemList found;
  if (out = find_items(op, s.get(), entry, found); !out.ok()) return out;
  if (any_locked(found)) return locked();
  if (!found.list) {
    if (out = default_collection_open(op, s.get()); !out.ok()) return out;
    return item_call(
        op,
        [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
          secret_service_store(s.get(), &kSchema, attrs.get(), SECRET_COLLECTION_DEFAULT, entry.label.c_str(),
                               value.get(), c, cb, d);
        },
        [&](GAsyncResult* r, GError** e) { return secret_service_store_finish(s.get(), r, e); });
  }
  auto* item = SECRET_ITEM(found.list->data);
  out = item_call(
      op, [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) { secret_item_set_secret(item, value.get(), c, cb, d); },
      [&](GAsyncResult* r, GError** e) { return secret_item_set_secret_finish(item, r, e); });
  if (!out.ok()) return out;
  GCharHandle label(secret_item_get_label(item));
  if (!label || entry.label != label.get()) {
    out = item_call(
        op,
        [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
          secret_item_set_label(item, entry.label.c_str(), c, cb, d);
        },
        [&](GAsyncResult* r, GError** e) { return secret_item_set_label_finish(item, r, e); });
    if (!out.ok()) return out;
  }
  for (GList* extra = found.list->next; extra; extra = extra->next)
    if (out = delete_item(op, SECRET_ITEM(extra->data)); !out.ok()) return out;
  return out;
}

StoreOutcome delete_credential(const CredentialEntry& entry) {
  std::lock_guard lock(store_mutex);
  StoreContext calls;
  Operation op;
  StoreOutcome out;
  ServicePtr s = service(op, out);
  if (!s) return out;
  ItemList found;
  if (out = find_items(op, s.get(), entry, found); !out.ok()) return out;
  if (!found.list) return {StoreStatus::no_entry, ""};
  if (any_locked(found)) return locked();
  for (GList* l = found.list; l; l = l->next)
    if (out = delete_item(op, SECRET_ITEM(l->data)); !out.ok()) return out;
  return out;
}

void end_store_calls() {
  std::lock_guard l(ending_mutex);
  ending = true;
  if (running) g_cancellable_cancel(running);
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
