/*
 * Lets a command reach a search that is already running: the start puts a shared flag, and where
 * needed a token cell, under the search's id, and later calls find them by that id to stop it or
 * hand it a new session token. The entries are shared pointers, so removing one does not
 * invalidate what a running search still holds. The two maps have separate locks, and
 * unregister_search releases the first before taking the second.
 */
#include "searches/registry.hpp"

#include "platform/clock.hpp"
#include "records/text.hpp"

namespace tovenal_desktop_lib {

Result<Registration> register_search(SearchRegistry& r, std::string_view prefix, std::string_view broken_text) {
  int64_t millis = platform::now_millis();
  auto g = r.cancel_mutex.lock();
  if (g.broken()) return fail(std::string(broken_text));
  // If prefix plus 1000 is taken, the id becomes prefix plus 1001. The lock is held from this
  // check to the insert, so two starts cannot settle on the same id.
  std::string id = std::string(prefix) + std::to_string(millis);
  while (r.cancel_flags.count(id)) id = std::string(prefix) + std::to_string(++millis);
  // Read under the lock that cancel_all_searches holds while it sets ending, so a flag is either
  // in the map for its loop or starts out true.
  auto flag = std::make_shared<std::atomic<bool>>(r.ending);
  r.cancel_flags[id] = flag;
  return Registration{std::move(id), std::move(flag)};
}

Result<TokenCellRef> register_token_cell(SearchRegistry& r, const std::string& id, platform::Secret token,
                                         std::string_view broken_text) {
  auto g = r.tokens_mutex.lock();
  if (g.broken()) return fail(std::string(broken_text));
  auto cell = std::make_shared<TokenCell>();
  cell->token = std::move(token);
  r.auth_tokens[id] = cell;
  return cell;
}

void unregister_search(SearchRegistry& r, const std::string& id, const CancelFlag& flag, const TokenCellRef& cell) {
  {
    auto g = r.cancel_mutex.lock();
    if (!g.broken()) {
      auto it = r.cancel_flags.find(id);
      // Compared by pointer, so a late cleanup cannot remove a newer entry under the same id.
      if (it != r.cancel_flags.end() && it->second == flag) r.cancel_flags.erase(it);
    }
  }
  if (!cell) return;
  auto g = r.tokens_mutex.lock();
  if (g.broken()) return;
  auto it = r.auth_tokens.find(id);
  if (it != r.auth_tokens.end() && it->second == cell) r.auth_tokens.erase(it);
}

Result<platform::Secret> read_token_cell(TokenCell& cell) {
  auto g = cell.mutex.lock();
  if (g.broken()) return fail("No se pudo leer la sesion renovada de la busqueda");
  return cell.token;
}

Result<void> set_cancel_flag(SearchRegistry& registry, const std::string& search_id, std::string_view broken_text) {
  auto g = registry.cancel_mutex.lock();
  if (g.broken()) return fail(std::string(broken_text));
  auto it = registry.cancel_flags.find(search_id);
  if (it != registry.cancel_flags.end()) it->second->store(true);
  return {};
}

void cancel_all_searches(SearchRegistry& registry) {
  auto g = registry.cancel_mutex.lock();
  if (g.broken()) return;
  registry.ending = true;
  for (auto& [id, flag] : registry.cancel_flags) flag->store(true);
}

CommandCancel::CommandCancel(std::shared_ptr<SearchRegistry> registry, std::string_view prefix)
    : registry_(std::move(registry)) {
  if (registry_)
    if (auto reg = register_search(*registry_, prefix, "")) registration_ = std::move(*reg);
  // Gives flag() a target even when registration failed; the empty id then tells the destructor
  // there is no entry to remove.
  if (!registration_.flag) registration_.flag = std::make_shared<std::atomic<bool>>(false);
}

CommandCancel::~CommandCancel() {
  if (registry_ && !registration_.id.empty()) unregister_search(*registry_, registration_.id, registration_.flag);
}

Result<void> cancel_discogs_search(const std::string& search_id, SearchRegistry& registry) {
  return set_cancel_flag(registry, search_id, "No se pudo cancelar la busqueda");
}

constexpr const char* kTokenUpdateBroken = "No se pudo actualizar la sesion de la busqueda";

Result<void> update_discogs_search_auth_token(const std::string& search_id, const platform::Secret& auth_token,
                                              SearchRegistry& registry) {
  if (records::trim_unicode_whitespace(auth_token.text()).empty())
    return fail("El token de sesion renovado esta vacio");
  if (records::has_control_characters(auth_token.text()))
    return fail("El token de sesion renovado contiene caracteres de control no permitidos");
  auto g = registry.tokens_mutex.lock();
  if (g.broken()) return fail(kTokenUpdateBroken);
  auto it = registry.auth_tokens.find(search_id);
  if (it == registry.auth_tokens.end()) return fail("La busqueda ya no esta activa");
  // The map lock is taken before the cell lock, while read_token_cell takes the cell lock alone,
  // so the two cannot deadlock.
  auto cg = it->second->mutex.lock();
  if (cg.broken()) return fail(kTokenUpdateBroken);
  it->second->token = auth_token;
  return {};
}

}  // namespace tovenal_desktop_lib
