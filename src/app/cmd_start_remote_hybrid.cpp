// The start command of the remote hybrid search: a new saved search, or one taken up again
// from its stored position.
#include <optional>

#include "app/command_table.hpp"
#include "app/credentials.hpp"
#include "app/start_search.hpp"
#include "platform/clock.hpp"
#include "platform/credentials.hpp"
#include "search_cache/store.hpp"
#include "searches/remote_hybrid_search.hpp"
#include "searches/saved_search_claims.hpp"

namespace tovenal_desktop_lib {
namespace {

constexpr const char* kSavedSource = "discogs";
constexpr const char* kNotThisSearch =
    "Esa busqueda guardada no es una busqueda hibrida remota de Discogs y no se puede reanudar aqui.";
constexpr const char* kAlreadyRunning =
    "Esa busqueda guardada ya se esta ejecutando. Espera a que termine o cancelala antes de reanudarla.";

std::string joined_or(const std::vector<std::string>& parts, const char* none) {
  if (parts.empty()) return none;
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

std::string saved_search_label(const records::SearchFilters& f) {
  std::string years =
      f.sin_anyo ? std::string("Sin ano") : std::to_string(f.year_start) + "-" + std::to_string(f.year_end);
  return joined_or(f.genres, "Sin genero") + " / " + joined_or(f.styles, "Sin estilo") + " / " + years;
}

// A stored counter: an integer that fits, else 0; a negative one cannot be a position or a
// count, so it is 0 too.
int64_t stored_counter(const json& state, const char* key) {
  if (!state.is_object()) return 0;
  auto it = state.find(key);
  if (it == state.end()) return 0;
  auto v = records::read_i64(*it);
  return v && *v > 0 ? *v : 0;
}

struct Prepared {
  std::string saved_search_id;
  records::SearchFilters filters;
  searches::RemoteHybridPosition position;
};

Result<Prepared> prepare_saved_search(search_cache::SearchCacheDb& cache, const std::string& user_id,
                                      records::SearchFilters filters,
                                      const std::optional<std::string>& resume_search_id) {
  Prepared p;
  if (!resume_search_id) {
    TOVENAL_TRY(id, search_cache::create_saved_search(cache, user_id, kSavedSource, saved_search_label(filters)));
    json first = json::object();
    first["filters"] = records::search_filters_to_value(filters);
    TOVENAL_CHECK(search_cache::save_resume_state(cache, id, std::move(first), "running"));
    p.saved_search_id = std::move(id);
    p.filters = std::move(filters);
    return p;
  }
  TOVENAL_TRY(detail, search_cache::load_saved_search_detail(cache, *resume_search_id, user_id));
  if (detail.source != kSavedSource) return fail(kNotThisSearch);
  const json& state = detail.resumeState;
  p.position = {stored_counter(state, "offset"), stored_counter(state, "in_page"), stored_counter(state, "found"),
                stored_counter(state, "processed")};
  p.filters = std::move(filters);
  if (state.is_object())
    if (auto it = state.find("filters"); it != state.end())
      if (auto stored = records::search_filters_from_json_value(*it)) p.filters = std::move(*stored);
  p.saved_search_id = *resume_search_id;
  return p;
}

Result<std::string> start_remote_hybrid_search(const shell::AppHandle& app, records::SearchFilters filters,
                                               const std::string& user_id, const std::string& catalog_api_url,
                                               const std::string& auth_token,
                                               const std::optional<std::string>& resume_search_id,
                                               SearchRegistry& registry, search_cache::SearchCacheDb& cache) {
  TOVENAL_TRY(token, require_discogs_token(user_id));
  struct Wipe {
    std::string& s;
    ~Wipe() { platform::wipe(s); }
  } wipe_token{token};
  if (platform::now_millis() < 0) return fail("second time provided was later than self");
  TOVENAL_TRY(prepared, prepare_saved_search(cache, user_id, std::move(filters), resume_search_id));
  const std::string saved_id = prepared.saved_search_id;
  if (!searches::claim_saved_search(saved_id)) return fail(kAlreadyRunning);

  const searches::RemoteHybridPosition& at = prepared.position;
  json state = json::object();
  state["offset"] = at.offset;
  state["in_page"] = at.in_page;
  state["found"] = at.found;
  state["processed"] = at.processed;
  // The filters the job runs with, so the stored state always describes this run.
  state["filters"] = records::search_filters_to_value(prepared.filters);
  if (auto saved = search_cache::save_resume_state(cache, saved_id, std::move(state), "running"); !saved) {
    searches::release_saved_search(saved_id);
    return std::move(saved).take_error();
  }

  auto cell = std::make_shared<TokenCellRef>();
  auto id = start_search_job(
      app, registry, "remote-hybrid-search-", "No se pudo preparar la busqueda hibrida remota",
      [app, cell, token, url = catalog_api_url, p = std::move(prepared)](std::string id, CancelFlag flag) mutable {
        searches::remote_hybrid_search_job(
            app, searches::RemoteHybridInputs{std::move(id), std::move(p.saved_search_id), std::move(p.filters),
                                              std::move(token), std::move(url), *cell, std::move(flag),
                                              p.position});
      },
      [&](const std::string& id) -> Result<void> {
        TOVENAL_TRY(registered, register_token_cell(registry, id, auth_token,
                                                    "No se pudo preparar la sesion de la busqueda hibrida remota"));
        *cell = std::move(registered);
        return {};
      });
  if (!id) searches::release_saved_search(saved_id);
  return id;
}

void run_start_remote_hybrid_search(shell::Invoke& call) {
  TOVENAL_ARG(filters, args::record(call, "filters", records::read_search_filters));
  TOVENAL_ARG(user_id, args::text(call, "userId"));
  TOVENAL_ARG(catalog_api_url, args::text(call, "catalogApiUrl"));
  TOVENAL_ARG(auth_token, args::text(call, "authToken"));
  TOVENAL_ARG(resume_search_id, args::optional_text(call, "resumeSearchId"));
  TOVENAL_ARG(registry, managed_registry(call));
  TOVENAL_ARG(cache, managed_cache(call));
  answer(call, start_remote_hybrid_search(call.app, std::move(filters), user_id, catalog_api_url, auth_token,
                                          resume_search_id, *registry, *cache));
}

const CommandDef kCommands[] = {
    {"start_remote_hybrid_search", false, run_start_remote_hybrid_search},
};

}  // namespace

std::span<const CommandDef> start_remote_hybrid_commands() { return kCommands; }

}  // namespace tovenal_desktop_lib
