// The start command of the remote hybrid search: its arguments and the user's Discogs token;
// the saved search is the search's own business.
#include <optional>

#include "app/command_table.hpp"
#include "app/credentials.hpp"
#include "searches/remote_hybrid_search.hpp"

namespace tovenal_desktop_lib {
namespace {

// Unlike the local hybrid start, this one asks for no DSN, needs the cache, and hands over to the
// search directly instead of through start_search_job.
void run_start_remote_hybrid_search(shell::Invoke& call) {
  TOVENAL_ARG(call, filters, args::record(call, "filters", records::read_search_filters));
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  TOVENAL_ARG(call, catalog_api_url, args::text(call, "catalogApiUrl"));
  TOVENAL_ARG(call, auth_token, args::secret(call, "authToken"));
  TOVENAL_ARG(call, resume_search_id, args::optional_text(call, "resumeSearchId"));
  TOVENAL_ARG(call, registry, managed_registry(call));
  TOVENAL_ARG(call, cache, managed_cache(call));
  // The stored token is fetched last, so a call with an unreadable argument or no managed state is
  // answered without touching the credential store.
  auto token = require_discogs_token(user_id);
  if (!token) return call.reply.error(token.error());
  // Two credentials go along: token comes from the store and is moved, while auth_token came with
  // the call and is still held by this body when the search returns.
  answer(call, searches::start_remote_hybrid_search(call.app, *registry, *cache, managed_outside_settings(call.app),
                                                    std::move(filters), user_id, std::move(*token), catalog_api_url,
                                                    auth_token, resume_search_id));
}

const CommandDef kCommands[] = {
    {"start_remote_hybrid_search", Runs::store, run_start_remote_hybrid_search},
};

}  // namespace

std::span<const CommandDef> start_remote_hybrid_commands() { return kCommands; }

}  // namespace tovenal_desktop_lib
