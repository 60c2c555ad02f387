/*
 * Looks up rater ratings and release styles at the Discogs API with the user's stored token. A
 * run_ body reads the arguments and sets up cancelling, a fetch_ function checks token and
 * address, builds the client and makes the lookup, and the body writes the result as JSON. Both
 * commands run as tasks of their own, so a slow network holds up no lane and answers may come back
 * out of order.
 */
#include "app/command_table.hpp"
#include "app/credentials.hpp"
#include "net/url.hpp"
#include "sources/release_lookups.hpp"

namespace tovenal_desktop_lib {
namespace {

Result<std::vector<sources::RaterRating>> fetch_rater_ratings(const config::OutsideSettings& outside,
                                                             const std::atomic<bool>* cancel,
                                                             const std::string& user_id, int64_t release_id,
                                                             const std::vector<std::string>& usernames) {
  // No usernames means nothing to ask, so the result is an empty list even for a user without a
  // stored token.
  if (usernames.empty()) return std::vector<sources::RaterRating>{};
  TOVENAL_TRY(token, require_discogs_token(user_id));
  // The address is checked before a client exists, so the token is not sent to one that the check
  // refuses.
  if (!net::token_address_allowed(outside.discogs_api_url)) return fail(sources::kMessageInsecureDiscogsAddress);
  auto client = sources::make_lookup_client(outside.ca_file, cancel);
  // The client's error is moved out because this function returns a Result of another type.
  if (!client) return std::move(client).take_error();
  return sources::lookup_rater_ratings(*client, outside.discogs_api_url, token.text(), release_id, usernames);
}

Result<std::vector<std::string>> fetch_release_styles(const config::OutsideSettings& outside,
                                                      const std::atomic<bool>* cancel, const std::string& user_id,
                                                      const std::string& release_id) {
  TOVENAL_TRY(token, require_discogs_token(user_id));
  if (!net::token_address_allowed(outside.discogs_api_url)) return fail(sources::kMessageInsecureDiscogsAddress);
  auto client = sources::make_lookup_client(outside.ca_file, cancel);
  if (!client) return std::move(client).take_error();
  return sources::lookup_release_styles(*client, outside.discogs_api_url, token.text(), release_id);
}

void run_fetch_rater_ratings(shell::Invoke& call) {
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  TOVENAL_ARG(call, release_id, args::i64(call, "releaseId"));
  TOVENAL_ARG(call, usernames, args::text_list(call, "usernames"));
  // A named local, so that it outlives the fetch that is given its flag. The registry is passed as
  // found, without the error that managed_registry would give when there is none.
  CommandCancel cancel(call.app.state<SearchRegistry>(), "fetch_rater_ratings-");
  auto r = fetch_rater_ratings(managed_outside_settings(call.app), cancel.flag(), user_id, release_id, usernames);
  if (!r) return call.reply.error(r.error());
  call.reply.ok_json(sources::rater_ratings_json(*r));
}

void run_fetch_release_styles(shell::Invoke& call) {
  TOVENAL_ARG(call, user_id, args::text(call, "userId"));
  // Text here, while fetch_rater_ratings reads releaseId as an integer, so the interface has to
  // send the form that belongs to the command.
  TOVENAL_ARG(call, release_id, args::text(call, "releaseId"));
  CommandCancel cancel(call.app.state<SearchRegistry>(), "fetch_release_styles-");
  auto r = fetch_release_styles(managed_outside_settings(call.app), cancel.flag(), user_id, release_id);
  if (!r) return call.reply.error(r.error());
  call.reply.ok_json(records::serialize_json(json(*r)));
}

const CommandDef kCommands[] = {
    {"fetch_rater_ratings", Runs::task, run_fetch_rater_ratings},
    {"fetch_release_styles", Runs::task, run_fetch_release_styles},
};

}  // namespace

std::span<const CommandDef> lookup_commands() { return kCommands; }

}  // namespace tovenal_desktop_lib
