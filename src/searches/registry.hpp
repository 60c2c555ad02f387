#pragma once
// The registry of running searches: cancel flags and, for remote hybrid searches, session
// token cells, each map behind its own mutex with a broken mark.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/poison_mutex.hpp"
#include "platform/result.hpp"
#include "platform/secret.hpp"

namespace tovenal_desktop_lib {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct TokenCell {
  platform::PoisonMutex mutex;
  platform::Secret token;
};
using TokenCellRef = std::shared_ptr<TokenCell>;

struct SearchRegistry {
  platform::PoisonMutex cancel_mutex;
  std::unordered_map<std::string, CancelFlag> cancel_flags;
  // Set by cancel_all_searches: a flag registered after it starts out set.
  bool ending = false;
  platform::PoisonMutex tokens_mutex;
  std::unordered_map<std::string, TokenCellRef> auth_tokens;
};

struct Registration {
  std::string id;
  CancelFlag flag;
};

// Registers a fresh cancel flag under a new id: `prefix` and the current time in milliseconds.
// A running search never loses its entry to a second start in the same millisecond: the later
// start takes the next free millisecond. Fails with `broken_text` when the lock is broken.
Result<Registration> register_search(SearchRegistry& r, std::string_view prefix, std::string_view broken_text);
// Registers a token cell under `id`; `broken_text` as above.
Result<TokenCellRef> register_token_cell(SearchRegistry& r, const std::string& id, platform::Secret token,
                                         std::string_view broken_text);
// Removes the entries of `id` only when they are still the given ones; a broken lock skips it.
void unregister_search(SearchRegistry& r, const std::string& id, const CancelFlag& flag,
                       const TokenCellRef& cell = nullptr);
// Copies the cell's token; fails when the cell's lock is broken.
Result<platform::Secret> read_token_cell(TokenCell& cell);

// Sets the flag of `search_id` while it has an entry; an unknown id is no error. Fails with
// `broken_text` when the lock is broken.
Result<void> set_cancel_flag(SearchRegistry& registry, const std::string& search_id, std::string_view broken_text);

// Sets every registered flag, and every one registered from now on: the program is ending. A
// broken lock leaves the map alone.
void cancel_all_searches(SearchRegistry& registry);

// A command that waits on outside services (a lookup, the update check) holds a flag of the
// registry while it runs, so that the end's cancel reaches its requests as it reaches the
// searches'. Without a registry, or with its lock broken, the flag is the command's alone.
class CommandCancel {
 public:
  CommandCancel(std::shared_ptr<SearchRegistry> registry, std::string_view prefix);
  ~CommandCancel();
  CommandCancel(const CommandCancel&) = delete;
  CommandCancel& operator=(const CommandCancel&) = delete;
  const std::atomic<bool>* flag() const { return registration_.flag.get(); }

 private:
  std::shared_ptr<SearchRegistry> registry_;
  Registration registration_;
};

Result<void> cancel_discogs_search(const std::string& search_id, SearchRegistry& registry);
Result<void> update_discogs_search_auth_token(const std::string& search_id, const platform::Secret& auth_token,
                                              SearchRegistry& registry);

}  // namespace tovenal_desktop_lib
