// The start and cancel commands of the Bandcamp search.
#include "app/command_table.hpp"
#include "app/start_search.hpp"
#include "search_cache/store.hpp"
#include "searches/bandcamp_search.hpp"
#include "searches/saved_search_claims.hpp"

namespace tovenal_desktop_lib {
namespace {

namespace sc = search_cache;
using records::BandcampSearchFilters;
using searches::BandcampResume;

std::string join_tags(const std::vector<std::string>& tags) {
  std::string out;
  for (const auto& t : tags) {
    if (!out.empty()) out += ", ";
    out += t;
  }
  return out;
}

// Where a saved Bandcamp search left off; anything unreadable counts as not yet known.
BandcampResume resume_from(const sc::SavedSearchDetail& detail) {
  BandcampResume r;
  const json& state = detail.resumeState;
  if (!state.is_object()) return r;
  if (auto it = state.find("cursor"); it != state.end() && it->is_string()) r.cursor = it->get<std::string>();
  if (auto it = state.find("discovery_done"); it != state.end() && it->is_boolean())
    r.discovery_done = it->get<bool>();
  if (auto it = state.find("total_available"); it != state.end()) {
    if (it->is_number_unsigned()) r.total_available = it->get<uint64_t>();
    else if (it->is_number_integer() && it->get<int64_t>() >= 0) r.total_available = it->get<uint64_t>();
  }
  if (auto it = state.find("tags"); it != state.end())
    if (auto tags = records::read_string_list(*it); tags && !tags->empty()) r.tags = std::move(*tags);
  for (const auto& item : detail.items)
    if (item.is_object())
      if (auto uri = item.find("uri"); uri != item.end() && uri->is_string()) r.final_uris.push_back(*uri);
  return r;
}

Result<std::string> start_bandcamp_search(const shell::AppHandle& app, const std::string& user_id,
                                          BandcampSearchFilters filters,
                                          const std::optional<std::string>& resume_search_id,
                                          SearchRegistry& registry, sc::SearchCacheDb& cache) {
  auto saved_id = std::make_shared<std::string>();
  BandcampResume resume;
  if (resume_search_id) {
    TOVENAL_TRY(detail, sc::load_saved_search_detail(cache, *resume_search_id, user_id));
    if (detail.source != "bandcamp") return fail("La búsqueda guardada no es una búsqueda de Bandcamp.");
    if (!searches::claim_saved_search(*resume_search_id))
      return fail("Esta búsqueda de Bandcamp ya se está ejecutando.");
    *saved_id = *resume_search_id;
    resume = resume_from(detail);
  }
  auto started = start_search_job(
      app, registry, "bandcamp-search-", "No se pudo preparar la búsqueda de Bandcamp",
      [app, saved_id, filters, resume](std::string id, CancelFlag flag) mutable {
        searches::bandcamp_search_job(app, std::move(id), *saved_id, std::move(filters), std::move(flag),
                                      std::move(resume));
      },
      // Made only once the search is registered, so a refused start leaves no saved search.
      [&](const std::string&) -> Result<void> {
        if (resume_search_id) return {};
        TOVENAL_TRY(id, sc::create_saved_search(cache, user_id, "bandcamp", join_tags(filters.tags)));
        *saved_id = std::move(id);
        (void)searches::claim_saved_search(*saved_id);
        return {};
      });
  if (!started && resume_search_id) searches::release_saved_search(*resume_search_id);
  return started;
}

void run_start_bandcamp_search(shell::Invoke& call) {
  TOVENAL_ARG(user_id, args::text(call, "userId"));
  TOVENAL_ARG(filters, args::record(call, "filters", records::read_bandcamp_search_filters));
  TOVENAL_ARG(resume_search_id, args::optional_text(call, "resumeSearchId"));
  TOVENAL_ARG(registry, managed_registry(call));
  TOVENAL_ARG(cache, managed_cache(call));
  answer(call, start_bandcamp_search(call.app, user_id, std::move(filters), resume_search_id, *registry, *cache));
}

void run_cancel_bandcamp_search(shell::Invoke& call) {
  TOVENAL_ARG(search_id, args::text(call, "searchId"));
  TOVENAL_ARG(registry, managed_registry(call));
  answer(call, searches::cancel_bandcamp_search(search_id, *registry));
}

const CommandDef kCommands[] = {
    {"start_bandcamp_search", false, run_start_bandcamp_search},
    {"cancel_bandcamp_search", false, run_cancel_bandcamp_search},
};

}  // namespace

std::span<const CommandDef> bandcamp_commands() { return kCommands; }

}  // namespace tovenal_desktop_lib
