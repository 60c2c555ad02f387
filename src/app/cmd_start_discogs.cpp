#include "searches/job_runner.hpp"
#include "app/command_table.hpp"
#include "app/credentials.hpp"
#include "platform/clock.hpp"

namespace tovenal_desktop_lib {
namespace {

void run_start_discogs_search(shell::Invoke& call) {
  TOVENAL_ARG(filters, args::record(call, "filters", records::read_search_filters));
  TOVENAL_ARG(user_id, args::text(call, "userId"));
  TOVENAL_ARG(registry, managed_registry(call));
  auto token = require_discogs_token(user_id);
  if (!token) return answer(call, Result<std::string>(std::move(token).take_error()));
  if (platform::now_millis() < 0) return answer(call, Result<std::string>(fail("second time provided was later than self")));
  auto reg = register_search(*registry, "search-", "No se pudo preparar la busqueda");
  if (!reg) return answer(call, Result<std::string>(std::move(reg).take_error()));
  call.app.spawn([app = call.app, id = reg->id, token = std::move(*token), filters = std::move(filters),
                  flag = reg->flag]() mutable {
    searches::discogs_search_job(std::move(app), std::move(id), std::move(token), std::move(filters),
                                     std::move(flag));
  });
  answer(call, Result<std::string>(reg->id));
}

const CommandDef kCommands[] = {
    {"start_discogs_search", false, run_start_discogs_search},
};

}  // namespace

std::span<const CommandDef> start_discogs_commands() { return kCommands; }

}  // namespace tovenal_desktop_lib
