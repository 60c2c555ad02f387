// The start command of the Discogs API search.
#include "app/command_table.hpp"
#include "app/credentials.hpp"
#include "searches/start_search.hpp"
#include "searches/discogs_search.hpp"

namespace tovenal_desktop_lib {
namespace {

// Without a stored token the call ends with that error, before any job is prepared.
Result<std::string> start_discogs_search(const shell::AppHandle& app, SearchRegistry& registry,
                                         records::SearchFilters filters, const std::string& user_id) {
  TOVENAL_TRY(token, require_discogs_token(user_id));
  // outside is a copy taken now, so the job keeps the settings of its start. token and filters are
  // moved into the lambda, so neither may be used in this function afterwards.
  return start_search_job(app, registry, "search-", "No se pudo preparar la busqueda",
                          [app, outside = managed_outside_settings(app), token = std::move(token),
                           filters = std::move(filters)](std::string id, CancelFlag flag) mutable {
                            searches::discogs_search_job(app, std::move(outside), std::move(id), std::move(token),
                                                         std::move(filters), std::move(flag));
                          });
}

// filters is read before userId, so a call with both unreadable reports filters.
void run_start_discogs_search(shell::Invoke& call) {
  TOVENAL_ARG(call, filters, args::record(call, "filters", records::read_search_filters));
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  TOVENAL_ARG(call, registry, managed_registry(call));
  answer(call, start_discogs_search(call.app, *registry, std::move(filters), user_id));
}

// The start runs on the store lane while cancel_discogs_search runs on the commands lane, so no
// order holds between the two.
const CommandDef kCommands[] = {
    {"start_discogs_search", Runs::store, run_start_discogs_search},
};

}  // namespace

std::span<const CommandDef> start_discogs_commands() { return kCommands; }

}  // namespace tovenal_desktop_lib
