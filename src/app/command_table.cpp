/*
 * Finds the command that a call names, queues its body on the lane or task that its entry asks
 * for, and turns results into replies. invoke_handler just hands the call on; the body later reads
 * its arguments, takes managed values through the helpers here and can reply through an answer
 * function. Success becomes JSON text and failure the error message.
 */
#include "app/command_table.hpp"

#include <vector>

namespace tovenal_desktop_lib {
namespace {

// Built once, on first use, and kept for the life of the program; the language guarantees a single
// build even if two threads come first together.
const std::vector<CommandDef>& all_commands() {
  static const std::vector<CommandDef> table = [] {
    std::vector<CommandDef> t;
    // If two families held the same name, the earlier one in this list would win, since the lookup
    // stops at the first match.
    for (auto family : {registry_commands(), cache_commands(), credential_commands(), start_discogs_commands(),
                        catalog_commands(), lookup_commands(), update_commands(), start_remote_hybrid_commands(),
                        hybrid_commands(), start_seller_commands(), bandcamp_commands()})
      t.insert(t.end(), family.begin(), family.end());
    return t;
  }();
  return table;
}

}  // namespace

// True means that the call was handed on, not that it succeeded; false means that no name matched
// and nothing was answered here.
bool invoke_handler(shell::Invoke& call) {
  for (const auto& def : all_commands()) {
    if (def.name != call.cmd) continue;
    // The body may run after this function returns, so it gets its own copy of the call; mutable
    // lets run take that copy by non-const reference.
    auto work = [call, run = def.run]() mutable { run(call); };
    switch (def.runs) {
      case Runs::in_order: call.app.run_in_order(shell::kCommandsLane, std::move(work)); break;
      case Runs::store: call.app.run_in_order("secret store calls", std::move(work)); break;
      case Runs::task: call.app.spawn(call.cmd, std::move(work)); break;
    }
    return true;
  }
  return false;
}

void answer(const shell::Invoke& call, const Result<void>& r) {
  if (r) call.reply.ok_json("null");
  else call.reply.error(r.error());
}

void answer(const shell::Invoke& call, const Result<std::string>& r) {
  if (r) call.reply.ok_json(records::quote_json_string(*r));
  else call.reply.error(r.error());
}

// An absent value is a success, answered as a bare null; a string that spells null would arrive
// quoted, so the two stay apart.
void answer(const shell::Invoke& call, const Result<std::optional<std::string>>& r) {
  if (!r) call.reply.error(r.error());
  else if (*r) call.reply.ok_json(records::quote_json_string(**r));
  else call.reply.ok_json("null");
}

void answer(const shell::Invoke& call, const Result<json>& r) {
  if (r) call.reply.ok_json(records::serialize_json(*r));
  else call.reply.error(r.error());
}

void answer(const shell::Invoke& call, const Result<ordered_json>& r) {
  if (r) call.reply.ok_json(records::serialize_json(*r));
  else call.reply.error(r.error());
}

// Sends the text as it is, where the string overload of answer would quote it: {"a":1} stays an
// object here but would become a string there.
void answer_json_text(const shell::Invoke& call, const Result<std::string>& r) {
  if (r) call.reply.ok_json(*r);
  else call.reply.error(r.error());
}

namespace {
std::string not_managed(const shell::Invoke& call, std::string_view key) {
  return args::invalid_args(call.cmd, key,
                            "state not managed for field `" + std::string(key) + "` on command `" + call.cmd + "`");
}
}  // namespace

Result<std::shared_ptr<SearchRegistry>> managed_registry(const shell::Invoke& call) {
  if (auto r = call.app.state<SearchRegistry>()) return r;
  return fail(not_managed(call, "registry"));
}

Result<std::shared_ptr<search_cache::SearchCacheDb>> managed_cache(const shell::Invoke& call) {
  if (auto r = call.app.state<search_cache::SearchCacheDb>()) return r;
  return fail(not_managed(call, "cache"));
}

config::OutsideSettings managed_outside_settings(const shell::AppHandle& app) {
  if (auto s = app.state<config::OutsideSettings>()) return *s;
  return {};
}

}  // namespace tovenal_desktop_lib
