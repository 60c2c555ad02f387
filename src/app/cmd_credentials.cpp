#include "app/command_table.hpp"
#include "app/credentials.hpp"
#include "app/csv_export.hpp"

namespace tovenal_desktop_lib {
namespace {

// The secret's copies that the command itself holds are zeroed once the call is answered.
void wipe_member(shell::Invoke& call, const char* key) {
  if (!call.payload.value.is_object()) return;
  auto it = call.payload.value.find(key);
  if (it != call.payload.value.end() && it->is_string()) platform::wipe(it->get_ref<std::string&>());
}

// The reply carries the secret to the interface: its text is the one copy left unwiped.
void answer_secret(shell::Invoke& call, const Result<platform::Secret>& r) {
  if (!r) return call.reply.error(r.error());
  call.reply.ok_json(records::quote_json_string(r->text()));
}

void run_get_device_id(shell::Invoke& call) { answer(call, Result<std::string>(get_device_id())); }

void run_load_catalog_dsn(shell::Invoke& call) { answer_secret(call, load_catalog_dsn()); }

void run_save_catalog_dsn(shell::Invoke& call) {
  TOVENAL_ARG(call, dsn, args::secret(call, "dsn"));
  answer(call, save_catalog_dsn(dsn));
  wipe_member(call, "dsn");
}

void run_delete_catalog_dsn(shell::Invoke& call) { answer(call, delete_catalog_dsn()); }

void run_load_discogs_token(shell::Invoke& call) {
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  answer_secret(call, load_discogs_token(user_id));
}

void run_save_discogs_token(shell::Invoke& call) {
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  TOVENAL_ARG(call, token, args::secret(call, "token"));
  answer(call, save_discogs_token(user_id, token));
  wipe_member(call, "token");
}

void run_delete_discogs_token(shell::Invoke& call) {
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  answer(call, delete_discogs_token(user_id));
}

void run_save_csv_to_downloads(shell::Invoke& call) {
  TOVENAL_ARG(call, content, args::text(call, "content"));
  TOVENAL_ARG(call, filename, args::text(call, "filename"));
  answer(call, save_csv_to_downloads(call.app, content, filename));
}

const CommandDef kCommands[] = {
    {"get_device_id", Runs::store, run_get_device_id},
    {"load_catalog_dsn", Runs::store, run_load_catalog_dsn},
    {"save_catalog_dsn", Runs::store, run_save_catalog_dsn},
    {"delete_catalog_dsn", Runs::store, run_delete_catalog_dsn},
    {"load_discogs_token", Runs::store, run_load_discogs_token},
    {"save_discogs_token", Runs::store, run_save_discogs_token},
    {"delete_discogs_token", Runs::store, run_delete_discogs_token},
    {"save_csv_to_downloads", Runs::in_order, run_save_csv_to_downloads},
};

}  // namespace

// The settings kept for the interface: the stored credentials, the device identifier and the
// CSV export.
std::span<const CommandDef> credential_commands() { return kCommands; }

}  // namespace tovenal_desktop_lib
