/*
 * Answers the saved-search and seller-refresh calls from the managed search cache. A body reads
 * its arguments, then takes the cache, so an unreadable argument is reported before an absent
 * cache. Results with a JSON writer of their own go through answer_written, the others through the
 * shared answer overloads. All entries run on the commands lane in arrival order, so a checkpoint
 * sent after a begin for the same seller runs once the begin is done.
 */
#include "app/command_table.hpp"
#include "search_cache/commands.hpp"

namespace tovenal_desktop_lib {
namespace {

namespace sc = search_cache;

// The writer runs on success alone, and its result goes to the reply unquoted, so it has to be
// complete JSON text. An error skips it and is answered as it stands.
template <class T, class Write>
void answer_written(const shell::Invoke& call, const Result<T>& r, Write write) {
  if (r) call.reply.ok_json(write(*r));
  else call.reply.error(r.error());
}

void run_list_saved_searches(shell::Invoke& call) {
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  TOVENAL_ARG(call, source, args::text(call, "source"));
  TOVENAL_ARG(call, cache, managed_cache(call));
  answer_written(call, sc::list_saved_searches(user_id, source, *cache), sc::write_saved_search_summaries_json);
}

// searchId and userId are both text, and the cache functions that take a search id want it first,
// while list_saved_searches starts with the user. A swapped pair would still compile.
void run_load_saved_search(shell::Invoke& call) {
  TOVENAL_ARG(call, search_id, args::text(call, "searchId"));
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  TOVENAL_ARG(call, cache, managed_cache(call));
  answer_written(call, sc::load_saved_search(search_id, user_id, *cache), sc::write_saved_search_detail_json);
}

void run_delete_saved_search(shell::Invoke& call) {
  TOVENAL_ARG(call, search_id, args::text(call, "searchId"));
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  TOVENAL_ARG(call, cache, managed_cache(call));
  answer(call, sc::delete_saved_search(search_id, user_id, *cache));
}

void run_find_running_saved_search(shell::Invoke& call) {
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  TOVENAL_ARG(call, source, args::text(call, "source"));
  TOVENAL_ARG(call, cache, managed_cache(call));
  answer(call, sc::find_running_saved_search(user_id, source, *cache));
}

void run_set_saved_search_favorite(shell::Invoke& call) {
  TOVENAL_ARG(call, search_id, args::text(call, "searchId"));
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  TOVENAL_ARG(call, favorite, args::boolean(call, "favorite"));
  TOVENAL_ARG(call, cache, managed_cache(call));
  answer(call, sc::set_saved_search_favorite(search_id, user_id, favorite, *cache));
}

// startedAt goes on as the text that came, with no date parsing in this body.
void run_begin_or_resume_seller_refresh(shell::Invoke& call) {
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  TOVENAL_ARG(call, seller, args::text(call, "sellerUsername"));
  TOVENAL_ARG(call, started_at, args::text(call, "startedAt"));
  TOVENAL_ARG(call, cache, managed_cache(call));
  answer_written(call, sc::begin_or_resume_seller_refresh(user_id, seller, started_at, *cache),
                 sc::write_seller_refresh_state_json);
}

// nextPage and totalPages have the same type and stand side by side in the call below, so their
// order must be kept by hand. The ids are read as a whole list before the cache is touched, so an
// unreadable list leaves the stored refresh as it was.
void run_checkpoint_seller_refresh(shell::Invoke& call) {
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  TOVENAL_ARG(call, seller, args::text(call, "sellerUsername"));
  TOVENAL_ARG(call, next_page, args::i64(call, "nextPage"));
  TOVENAL_ARG(call, total_pages, args::i64(call, "totalPages"));
  TOVENAL_ARG(call, listing_ids, args::i64_list(call, "listingIds"));
  TOVENAL_ARG(call, cache, managed_cache(call));
  answer(call, sc::checkpoint_seller_refresh(user_id, seller, next_page, total_pages, listing_ids, *cache));
}

void run_complete_seller_refresh(shell::Invoke& call) {
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  TOVENAL_ARG(call, seller, args::text(call, "sellerUsername"));
  TOVENAL_ARG(call, cache, managed_cache(call));
  answer(call, sc::complete_seller_refresh(user_id, seller, *cache));
}

void run_delete_seller_refresh_cache(shell::Invoke& call) {
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  TOVENAL_ARG(call, seller, args::text(call, "sellerUsername"));
  TOVENAL_ARG(call, cache, managed_cache(call));
  answer(call, sc::delete_seller_refresh_cache(user_id, seller, *cache));
}

// Names must match the interface's calls letter for letter. A new entry needs no further
// registration, since the whole array is handed out below.
const CommandDef kCommands[] = {
    {"list_saved_searches", Runs::in_order, run_list_saved_searches},
    {"load_saved_search", Runs::in_order, run_load_saved_search},
    {"delete_saved_search", Runs::in_order, run_delete_saved_search},
    {"find_running_saved_search", Runs::in_order, run_find_running_saved_search},
    {"set_saved_search_favorite", Runs::in_order, run_set_saved_search_favorite},
    {"begin_or_resume_seller_refresh", Runs::in_order, run_begin_or_resume_seller_refresh},
    {"checkpoint_seller_refresh", Runs::in_order, run_checkpoint_seller_refresh},
    {"complete_seller_refresh", Runs::in_order, run_complete_seller_refresh},
    {"delete_seller_refresh_cache", Runs::in_order, run_delete_seller_refresh_cache},
};

}  // namespace

// The span refers to a static array, so it stays valid for the whole program.
std::span<const CommandDef> cache_commands() { return kCommands; }

}  // namespace tovenal_desktop_lib
