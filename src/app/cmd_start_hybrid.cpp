// The start command of the hybrid search.
#include "app/command_table.hpp"
#include "app/credentials.hpp"
#include "searches/start_search.hpp"
#include "searches/hybrid_search.hpp"

namespace tovenal_desktop_lib {
namespace {

// Needs both credentials and asks for the DSN first: with neither stored, the answer is the DSN
// error and the token is not looked up.
Result<std::string> start_hybrid_search(const shell::AppHandle& app, SearchRegistry& registry,
                                        records::SearchFilters filters, const std::string& user_id) {
  TOVENAL_TRY(dsn, require_catalog_dsn());
  TOVENAL_TRY(token, require_discogs_token(user_id));
  // All that the job needs travels in the lambda by value, so nothing refers back to this call's
  // locals.
  return start_search_job(app, registry, "hybrid-search-", "No se pudo preparar la busqueda hibrida",
                          [app, outside = managed_outside_settings(app), dsn = std::move(dsn),
                           token = std::move(token), filters = std::move(filters)](std::string id,
                                                                                   CancelFlag flag) mutable {
                            // The moved captures are left empty, so the lambda serves a single
                            // run.
                            searches::hybrid_search_job(app, std::move(outside), std::move(id), std::move(dsn),
                                                        std::move(token), std::move(filters), std::move(flag));
                          });
}

// user_id serves just to look up the token; the job itself does not receive it.
void run_start_hybrid_search(shell::Invoke& call) {
  TOVENAL_ARG(call, filters, args::record(call, "filters", records::read_search_filters));
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  TOVENAL_ARG(call, registry, managed_registry(call));
  answer(call, start_hybrid_search(call.app, *registry, std::move(filters), user_id));
}

// Both credential reads happen inside the body, hence the store lane.
const CommandDef kCommands[] = {
    {"start_hybrid_search", Runs::store, run_start_hybrid_search},
};

}  // namespace

std::span<const CommandDef> hybrid_commands() { return kCommands; }

}  // namespace tovenal_desktop_lib
