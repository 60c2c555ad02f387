#pragma once
// The command table: names matched exactly, arguments read by key in the order of each command.
#include <span>
#include <string_view>

#include "app/args.hpp"
#include "config/outside_settings.hpp"
#include "searches/registry.hpp"
#include "search_cache/db.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib {

// Where a body runs: never on the front end's own thread, which only hands calls on.
enum class Runs {
  in_order,  // one after another, in the order the calls came
  store,     // the same, on a lane of its own: a store that does not answer holds no other call
  task,      // on a task of its own, answered in completion order
};

struct CommandDef {
  std::string_view name;
  Runs runs;
  void (*run)(shell::Invoke& call);
};

// Each family of commands lists its own entries next to its bodies.
std::span<const CommandDef> registry_commands();
std::span<const CommandDef> cache_commands();
std::span<const CommandDef> catalog_commands();
std::span<const CommandDef> credential_commands();
std::span<const CommandDef> start_discogs_commands();
std::span<const CommandDef> start_seller_commands();
std::span<const CommandDef> lookup_commands();
std::span<const CommandDef> update_commands();
std::span<const CommandDef> start_remote_hybrid_commands();
std::span<const CommandDef> hybrid_commands();
std::span<const CommandDef> bandcamp_commands();

bool invoke_handler(shell::Invoke& call);

// Replies: a body's result written as the JSON the interface receives.
void answer(const shell::Invoke& call, const Result<void>& r);
void answer(const shell::Invoke& call, const Result<std::string>& r);
void answer(const shell::Invoke& call, const Result<std::optional<std::string>>& r);
void answer(const shell::Invoke& call, const Result<json>& r);
void answer(const shell::Invoke& call, const Result<ordered_json>& r);
// A reply already written as JSON text.
void answer_json_text(const shell::Invoke& call, const Result<std::string>& r);

// The managed values, as the `registry` and `cache` arguments.
Result<std::shared_ptr<SearchRegistry>> managed_registry(const shell::Invoke& call);
Result<std::shared_ptr<search_cache::SearchCacheDb>> managed_cache(const shell::Invoke& call);
// The outside settings that start-up read; the defaults when none are managed.
config::OutsideSettings managed_outside_settings(const shell::AppHandle& app);

}  // namespace tovenal_desktop_lib

// Declares `var` from an argument of `call`, or answers `call` with the error and returns at
// the first argument that cannot be read.
#define TOVENAL_ARG(call, var, expr)          \
  auto var##_result = (expr);                 \
  if (!var##_result) {                        \
    (call).reply.error(var##_result.error()); \
    return;                                   \
  }                                           \
  auto var = std::move(var##_result).value()
// The same for an argument the command requires but does not use.
#define TOVENAL_CHECK_ARG(call, expr)                \
  do {                                               \
    if (auto tovenal_arg_ = (expr); !tovenal_arg_) { \
      (call).reply.error(tovenal_arg_.error());      \
      return;                                        \
    }                                                \
  } while (0)
