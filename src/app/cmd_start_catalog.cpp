// The start command of the catalogue search.
#include "searches/catalog_search.hpp"
#include "app/command_table.hpp"
#include "app/credentials.hpp"
#include "platform/clock.hpp"

namespace tovenal_desktop_lib {
namespace {

Result<std::string> start_catalog_search(const shell::AppHandle& app, SearchRegistry& registry,
                                         records::SearchFilters filters, std::string user_id) {
  auto dsn = require_catalog_dsn();
  if (!dsn) return std::move(dsn).take_error();
  if (platform::now_millis() < 0) return fail("second time provided was later than self");
  auto reg = register_search(registry, "catalog-search-", "No se pudo preparar la busqueda del catalogo");
  if (!reg) return std::move(reg).take_error();
  app.spawn([app, id = reg->id, filters = std::move(filters), dsn = std::move(dsn).value(),
             user_id = std::move(user_id), flag = reg->flag]() mutable {
    searches::catalog_search_job(std::move(app), std::move(id), std::move(filters), std::move(dsn),
                                     std::move(user_id), std::move(flag));
  });
  return reg->id;
}

void run_start_catalog_search(shell::Invoke& call) {
  TOVENAL_ARG(filters, args::record(call, "filters", records::read_search_filters));
  TOVENAL_ARG(user_id, args::text(call, "userId"));
  TOVENAL_ARG(registry, managed_registry(call));
  answer(call, start_catalog_search(call.app, *registry, std::move(filters), std::move(user_id)));
}

const CommandDef kCommands[] = {
    {"start_catalog_search", false, run_start_catalog_search},
};

}  // namespace

std::span<const CommandDef> catalog_commands() { return kCommands; }

}  // namespace tovenal_desktop_lib
