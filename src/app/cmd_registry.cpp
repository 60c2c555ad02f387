/*
 * Hands two kinds of call to the search registry by search id: a cancel, and a new auth token.
 * Both share the commands lane, so they run in the order they came.
 */
#include "app/command_table.hpp"

namespace tovenal_desktop_lib {
namespace {

void run_cancel_discogs_search(shell::Invoke& call) {
  TOVENAL_ARG(call, search_id, args::text(call, "searchId"));
  TOVENAL_ARG(call, registry, managed_registry(call));
  answer(call, cancel_discogs_search(search_id, *registry));
}

// A call without a readable authToken is refused before the registry is looked up.
void run_update_discogs_search_auth_token(shell::Invoke& call) {
  TOVENAL_ARG(call, search_id, args::text(call, "searchId"));
  TOVENAL_ARG(call, auth_token, args::secret(call, "authToken"));
  TOVENAL_ARG(call, registry, managed_registry(call));
  answer(call, update_discogs_search_auth_token(search_id, auth_token, *registry));
}

const CommandDef kCommands[] = {
    {"cancel_discogs_search", Runs::in_order, run_cancel_discogs_search},
    {"update_discogs_search_auth_token", Runs::in_order, run_update_discogs_search_auth_token},
};

}  // namespace

std::span<const CommandDef> registry_commands() { return kCommands; }

}  // namespace tovenal_desktop_lib
