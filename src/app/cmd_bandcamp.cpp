// The start and cancel commands of the Bandcamp search: their arguments only; the saved search
// is the search's own business.
#include "app/command_table.hpp"
#include "searches/bandcamp_search.hpp"

namespace tovenal_desktop_lib {
namespace {

// Reading stops at the first argument that fails, and that error is the whole answer: a call
// lacking both userId and filters hears about userId alone. No search is started until registry
// and cache are found too.
void run_start_bandcamp_search(shell::Invoke& call) {
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  TOVENAL_ARG(call, filters, args::record(call, "filters", records::read_bandcamp_search_filters));
  TOVENAL_ARG(call, resume_search_id, args::optional_text(call, "resumeSearchId"));
  TOVENAL_ARG(call, registry, managed_registry(call));
  TOVENAL_ARG(call, cache, managed_cache(call));
  // registry and cache are shared pointers held by this body, so both objects stay alive until the
  // answer is written.
  answer(call, searches::start_bandcamp_search(call.app, managed_outside_settings(call.app), user_id,
                                               std::move(filters), resume_search_id, *registry, *cache));
}

// Cancelling asks for no cache, so it also works where none is managed.
void run_cancel_bandcamp_search(shell::Invoke& call) {
  TOVENAL_ARG(call, search_id, args::text(call, "searchId"));
  TOVENAL_ARG(call, registry, managed_registry(call));
  answer(call, searches::cancel_bandcamp_search(search_id, *registry));
}

const CommandDef kCommands[] = {
    {"start_bandcamp_search", Runs::in_order, run_start_bandcamp_search},
    {"cancel_bandcamp_search", Runs::in_order, run_cancel_bandcamp_search},
};

}  // namespace

std::span<const CommandDef> bandcamp_commands() { return kCommands; }

}  // namespace tovenal_desktop_lib
