// The start command of the catalogue search.
#include "app/command_table.hpp"
#include "app/credentials.hpp"
#include "searches/start_search.hpp"
#include "searches/catalog_search.hpp"

namespace tovenal_desktop_lib {
namespace {

// The DSN is fetched first, so without one the call gets that error and no job is prepared.
Result<std::string> start_catalog_search(const shell::AppHandle& app, SearchRegistry& registry,
                                         records::SearchFilters filters) {
  TOVENAL_TRY(dsn, require_catalog_dsn());
  // The job may outlive this call, so it owns what it uses: app is copied, filters and dsn are
  // moved in.
  return start_search_job(app, registry, "catalog-search-", "No se pudo preparar la busqueda del catalogo",
                          [app, filters = std::move(filters),
                           dsn = std::move(dsn)](std::string id, CancelFlag flag) mutable {
                            // Moving out of the captures empties them, which is why the lambda is
                            // mutable and fit for one run.
                            searches::catalog_search_job(app, std::move(id), std::move(filters), std::move(dsn),
                                                         std::move(flag));
                          });
}

void run_start_catalog_search(shell::Invoke& call) {
  TOVENAL_ARG(call, filters, args::record(call, "filters", records::read_search_filters));
  // The catalogue needs no per-user credential, but the interface's call carries the user.
  TOVENAL_CHECK_ARG(call, args::text(call, "userId"));
  TOVENAL_ARG(call, registry, managed_registry(call));
  answer(call, start_catalog_search(call.app, *registry, std::move(filters)));
}

// Fetching the DSN can wait on the credential store, so the command takes the store lane and
// leaves the commands lane free.
const CommandDef kCommands[] = {
    {"start_catalog_search", Runs::store, run_start_catalog_search},
};

}  // namespace

std::span<const CommandDef> catalog_commands() { return kCommands; }

}  // namespace tovenal_desktop_lib
