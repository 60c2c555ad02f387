/*
 * Runs a tag search in two phases that meet in the cache rather than in memory. Discovery walks
 * the result pages and stores each page's new releases as pending rows, together with the cursor
 * that follows them. Completion reads pending rows back in chunks, fetches their details, stores
 * them as final and sends them. One RunState passes through both phases with the cursor, the cap
 * and the counters. A cancel makes either phase return success early, so a stopped run and a
 * complete one share the same closing save. Resuming feeds the stored state back into the same
 * path.
 */
#include "searches/bandcamp_search.hpp"

#include <limits>
#include <set>

#include "platform/clock.hpp"
#include "search_cache/store.hpp"
#include "searches/job_frame.hpp"
#include "sources/bandcamp_album.hpp"
#include "sources/bandcamp_discover.hpp"

namespace tovenal_desktop_lib::searches {

namespace {

using records::BandcampRelease;
namespace sc = search_cache;

// `count`, `page`, `processed` and `errors` start at zero in a resumed run too; the cursor, the
// discovery flag, the tags and the announced total carry over. The largest uint64 in `max` stands
// for no cap.
struct RunState {
  std::vector<std::string> slugs;
  uint64_t max = std::numeric_limits<uint64_t>::max();
  uint64_t count = 0;
  uint64_t page = 0;
  std::optional<std::string> cursor;
  bool discovery_done = false;
  uint64_t total_available = 0;
  uint64_t fetched_before = 0;
  uint64_t pending_count = 0;
  uint64_t processed = 0;
  uint64_t errors = 0;

  // The keys must match those resume_from looks up. A missing cursor is written as null, which
  // reads back as no cursor because strings alone are accepted there.
  json resume_state() const {
    json s = json::object();
    s["cursor"] = cursor ? json(*cursor) : json(nullptr);
    s["discovery_done"] = discovery_done;
    s["tags"] = slugs;
    s["total_available"] = total_available;
    return s;
  }
  // The counters of the "processing" status and of "done".
  void put_counters(json& p) const {
    p["available"] = total_available;
    // Items already final before this run count as discovered and as processed. With 40 fetched
    // before, 10 pending and 3 processed, this gives discovered 50, processed 43 and pending 7.
    // The comparison below keeps the unsigned subtraction from wrapping.
    p["discovered"] = fetched_before + pending_count;
    p["processed"] = fetched_before + processed;
    p["pending"] = pending_count > processed ? pending_count - processed : 0;
    p["errors"] = errors;
  }
};

// `discovered` is this run's own count here, whereas send_processing adds the items of earlier
// runs.
void send_discovering(const SearchEvents& events, const RunState& s) {
  json p = json::object();
  p["phase"] = "discovering";
  p["message"] =
      std::to_string(s.count) + " releases descubiertos de " + std::to_string(s.total_available) + " disponibles";
  p["available"] = s.total_available;
  p["discovered"] = s.count;
  p["processed"] = 0;
  p["errors"] = 0;
  p["page"] = s.page;
  events.status(std::move(p));
}

void send_processing(const SearchEvents& events, const RunState& s) {
  json p = json::object();
  p["phase"] = "processing";
  p["message"] = "Procesados " + std::to_string(s.fetched_before + s.processed) + " de " +
                 std::to_string(s.fetched_before + s.pending_count) + " releases";
  s.put_counters(p);
  p["page"] = s.page;
  events.status(std::move(p));
}

// Pages in a row that bring nothing new before discovery gives up, and the pages one run of a
// search without a cap asks at most: a reply that keeps promising more must not page for ever.
constexpr uint64_t kFruitlessPages = 5;
constexpr uint64_t kUncappedPageBound = 2000;
// Pending releases read from the cache, and held, at a time.
constexpr size_t kPendingChunk = 256;

// Each page is committed before the next is asked for, so a failure or a cancel loses at most the
// page in hand. A cancel returns success and leaves `discovery_done` false, and a later run goes
// on from the stored cursor.
Result<void> discover(const SearchEvents& events, net::HttpClient& client, const sources::BandcampSite& site,
                      sc::SearchCacheDb& cache, const std::string& saved_id, const CancelFlag& cancel, RunState& s) {
  // Positions go on after the items of earlier runs, and their addresses stay taken.
  TOVENAL_TRY(stored, sc::saved_search_item_keys(cache, saved_id));
  // Taken before `stored` is emptied. With 120 items stored, the first new release is numbered
  // 121.
  const uint64_t position_base = stored.size();
  std::set<std::string> seen(std::make_move_iterator(stored.begin()), std::make_move_iterator(stored.end()));
  stored.clear();
  // A reply whose cursor was already sent in this run would lead round in a circle, so it ends
  // discovery.
  std::set<std::string> cursors_sent;
  uint64_t fruitless = 0;
  auto status = [&](std::string message) {
    json p = json::object();
    p["message"] = std::move(message);
    events.status(std::move(p));
  };

  while (!cancel->load() && s.count < s.max) {
    if (s.cursor) cursors_sent.insert(*s.cursor);
    auto reply =
        sources::fetch_discover_page(client, site, status, cancel.get(), sources::discover_request_body(s.slugs, s.cursor));
    if (!reply) {
      // A request that fails once the flag is set counts as the cancel, not as an error. The
      // cursor has not moved, so the same page is asked again on resuming.
      if (cancel->load()) return {};
      return std::move(reply).take_error();
    }
    ++s.page;
    s.total_available = reply->result_count;
    std::vector<sc::SavedSearchItem> items;
    for (const auto& result : reply->results) {
      auto release = sources::discover_item_to_release(result, position_base + s.count + 1, site);
      // Results that give no release and addresses already taken are skipped without raising
      // `count`, so they use up no number. The null test must come first, as the insert reads the
      // release.
      if (!release || !seen.insert(release->uri).second) continue;
      // The false stores the item as pending, which is how complete_details finds it later.
      items.push_back({release->uri, false, records::bandcamp_release_to_value(*release)});
      ++s.count;
      if (s.count >= s.max) break;
    }
    s.cursor = reply->cursor;
    // One page of repeats or of other sites' releases is no end: the next may bring new ones.
    fruitless = items.empty() ? fruitless + 1 : 0;
    // The tests for a missing cursor stand before the lookup that dereferences it. Four fruitless
    // pages followed by one with a new release put the counter back to 0; five in a row end
    // discovery.
    bool finished = reply->results.empty() || !s.cursor || s.cursor->empty() || s.count >= s.total_available ||
                    s.count >= s.max || cursors_sent.count(*s.cursor) || fruitless >= kFruitlessPages;
    // Applies just when nothing else ended discovery and no cap was set. It also sets
    // `discovery_done`, so a resumed run goes straight to the details instead of paging on.
    bool bounded = !finished && s.max == std::numeric_limits<uint64_t>::max() && s.page >= kUncappedPageBound;
    s.discovery_done = finished || bounded;
    // Together, so that a stop in between cannot leave items the resume state does not account for.
    TOVENAL_CHECK(
        sc::append_items_and_save_resume_state(cache, saved_id, items, s.resume_state(), sc::SavedStatus::Running));
    // Sent after the commit, so the count shown is already stored.
    send_discovering(events, s);
    if (bounded)
      status("Se detuvo el descubrimiento tras " + std::to_string(kUncappedPageBound) +
             " paginas: Bandcamp sigue anunciando mas resultados (" + std::to_string(s.total_available) + ")");
    if (s.discovery_done) break;
  }
  return {};
}

// The stored release of a pending row, or why it cannot be fetched.
Result<BandcampRelease> stored_release(const sc::PendingRow& row) {
  TOVENAL_TRY(value, records::parse_json_marking_repeated_keys(row.payload));
  TOVENAL_TRY(release, records::bandcamp_release_from_json_value(value));
  // finish stores a release under its own address, so one that differs from the row's key would
  // leave this row pending.
  if (release.uri != row.item_key) return fail("su dirección no coincide con la clave");
  return release;
}

Result<void> complete_details(const SearchEvents& events, net::HttpClient& client, const sources::BandcampSite& site,
                              sc::SearchCacheDb& cache, const std::string& saved_id, const CancelFlag& cancel,
                              RunState& s) {
  // Both counts are read before the cancel check because the final event of a stopped run reports
  // them too.
  TOVENAL_TRY(pending, sc::count_pending_items(cache, saved_id));
  TOVENAL_TRY(fetched, sc::count_fetched_items(cache, saved_id));
  s.pending_count = static_cast<uint64_t>(pending);
  s.fetched_before = static_cast<uint64_t>(fetched);
  if (cancel->load()) return {};  // a stopped search reads none of them
  TOVENAL_TRY(stream, sources::new_detail_stream(client.options, site, s.slugs, cancel.get()));

  uint64_t since_checkpoint = 0;
  int64_t last_checkpoint = platform::monotonic_millis();
  // Takes one release to its final state: stored first, then sent, so an item the listener has
  // seen is not fetched again on resuming. A release with an error is stored as final as well and
  // is not retried. A failed write ends the run.
  auto finish = [&](const BandcampRelease& r) -> Result<void> {
    ++s.processed;
    if (!r.error.empty()) ++s.errors;
    TOVENAL_CHECK(sc::mark_item_detail_fetched(cache, saved_id, r.uri, records::bandcamp_release_to_value(r)));
    ++since_checkpoint;
    json item = json::object();
    item["item"] = records::bandcamp_release_to_value(r);
    events.item(std::move(item));
    send_processing(events, s);
    // Whichever limit comes first, but the clock is read only when an item finishes: with slow
    // pages, a fourth item arriving after 3100 ms triggers the save. The items are already stored
    // by then; the save brings the search's item count and update time up to date.
    if (since_checkpoint >= kCheckpointItems ||
        platform::monotonic_millis() - last_checkpoint >= kCheckpointMillis) {
      TOVENAL_CHECK(sc::save_resume_state(cache, saved_id, s.resume_state(), sc::SavedStatus::Running));
      since_checkpoint = 0;
      last_checkpoint = platform::monotonic_millis();
    }
    return {};
  };

  // The pending rows come in position order, a chunk at a time, topped up before the stream
  // runs low, so it always has more than its permits to start while only a chunk is held.
  int64_t after = -1;
  bool more = true;
  auto top_up = [&]() -> Result<void> {
    // Repeats because damaged rows never enter the stream, so a chunk full of them would leave it
    // low. kAlbumPermits must stay below kPendingChunk, or `room` could reach zero or wrap.
    while (more && !cancel->load() && sources::detail_stream_size(stream) <= sources::kAlbumPermits) {
      size_t room = kPendingChunk - sources::detail_stream_size(stream);
      TOVENAL_TRY(rows, sc::pending_rows_after(cache, saved_id, after, room));
      // A short read means the rows have run out. With 6 releases in the stream `room` is 250: 250
      // rows leave `more` true, 249 make it false.
      more = rows.size() == room;
      for (const auto& row : rows) {
        // Moves on before the row is parsed, so a damaged one is passed as well. Paging by
        // position, not by offset, keeps rows from being skipped while others turn final.
        after = row.position;
        auto release = stored_release(row);
        if (release) {
          sources::push_detail_fetch(stream, std::move(*release));
          continue;
        }
        // A damaged row must not stop this and every later run: it ends final under its own key.
        BandcampRelease r;
        r.uri = row.item_key;
        r.supportersCountType = "unavailable";
        r.error = "No se pudo leer el release guardado: " + release.error();
        TOVENAL_CHECK(finish(r));
      }
    }
    return {};
  };

  // The stream starts empty, so it has to be filled before the first call for a release.
  TOVENAL_CHECK(top_up());
  while (auto release = sources::bandcamp_detail_stream_next(stream)) {
    // The release in hand is dropped unstored; its row stays pending and a later run fetches it
    // again.
    if (cancel->load()) break;
    TOVENAL_CHECK(finish(*release));
    TOVENAL_CHECK(top_up());
  }
  return {};
}

}  // namespace

Result<SearchEnd> run_bandcamp_search(const SearchEvents& events, net::HttpClient& client,
                                      const sources::BandcampSite& site, sc::SearchCacheDb& cache,
                                      const std::string& saved_id, const records::BandcampSearchFilters& filters,
                                      const CancelFlag& cancel, BandcampResume resume) {
  RunState s;
  // Stored tags win over the filters because the cursor belongs to them; an absent or empty list
  // falls back to the filters.
  s.slugs = resume.tags && !resume.tags->empty() ? *resume.tags : records::collect_tag_slugs(filters.tags);
  if (s.slugs.empty()) return fail("Introduce al menos un tag de Bandcamp.");
  if (s.slugs.size() > kMaxBandcampTags) return fail("Bandcamp permite combinar hasta 5 tags por búsqueda.");
  // An absent or zero maximum leaves the search without a cap.
  if (filters.maxResults && *filters.maxResults > 0) s.max = *filters.maxResults;
  s.cursor = std::move(resume.cursor);
  s.discovery_done = resume.discovery_done;
  s.total_available = resume.total_available;

  if (!s.discovery_done) TOVENAL_CHECK(discover(events, client, site, cache, saved_id, cancel, s));
  TOVENAL_CHECK(complete_details(events, client, site, cache, saved_id, cancel, s));

  // A cancel ends the run here too, never as a failure: its end carries this search's counters.
  bool cancelled = cancel->load();
  // The flag was read once, so the stored status and the reason sent agree even if a cancel
  // arrives during this save.
  TOVENAL_CHECK(sc::save_resume_state(cache, saved_id, s.resume_state(),
                                      cancelled ? sc::SavedStatus::Aborted : sc::SavedStatus::Completed));
  json done = json::object();
  done["reason"] = cancelled ? kCancelledReason : "complete";
  s.put_counters(done);
  return SearchEnd{std::move(done)};
}

void bandcamp_search_job(shell::AppHandle app, config::OutsideSettings outside, ResumableRun run,
                         records::BandcampSearchFilters filters, BandcampResume resume) {
  auto cache = app.state<sc::SearchCacheDb>();
  JobFrame frame{app, run.search_id, run.cancel};
  frame.channel = kBandcampSearchChannel;
  run_resumable_job(frame, run, [&](SearchProgress& progress) -> Result<SearchEnd> {
    // Checked inside the body, so that a missing cache is reported through the job frame like
    // other failures.
    if (!cache) return fail(std::string(sc::kCacheOpenText));
    sources::BandcampSite site = sources::bandcamp_site(outside.bandcamp_url);
    net::HttpClientOptions options = sources::bandcamp_client_options(site);
    // The client holds a bare pointer to the flag, so `run` must outlive it.
    options.cancel = run.cancel.get();
    options.ca_file = outside.ca_file;
    TOVENAL_TRY(client, net::make_http_client(std::move(options)));
    return run_bandcamp_search(progress.events, client, site, *cache, run.saved_id(), filters, run.cancel,
                               std::move(resume));
  });
}

namespace {

std::string join_tags(const std::vector<std::string>& tags) {
  std::string out;
  for (const auto& t : tags) {
    if (!out.empty()) out += ", ";
    out += t;
  }
  return out;
}

// Where a saved Bandcamp search left off; anything unreadable counts as not yet known.
BandcampResume resume_from(const json& state) {
  // Fields are read independently: a damaged cursor does not discard the tags or the total.
  BandcampResume r;
  if (!state.is_object()) return r;
  if (auto it = state.find("cursor"); it != state.end() && it->is_string()) r.cursor = it->get<std::string>();
  if (auto it = state.find("discovery_done"); it != state.end() && it->is_boolean())
    r.discovery_done = it->get<bool>();
  if (auto it = state.find("total_available"); it != state.end()) {
    // A non-negative number may be held as signed or unsigned, so both forms are accepted; -1
    // leaves the total at 0.
    if (it->is_number_unsigned()) r.total_available = it->get<uint64_t>();
    else if (it->is_number_integer() && it->get<int64_t>() >= 0) r.total_available = it->get<uint64_t>();
  }
  if (auto it = state.find("tags"); it != state.end())
    if (auto tags = records::read_string_list(*it); tags && !tags->empty()) r.tags = std::move(*tags);
  return r;
}

}  // namespace

Result<std::string> start_bandcamp_search(const shell::AppHandle& app, const config::OutsideSettings& outside,
                                          const std::string& user_id, records::BandcampSearchFilters filters,
                                          const std::optional<std::string>& resume_search_id,
                                          SearchRegistry& registry, sc::SearchCacheDb& cache) {
  ResumableStart how{"bandcamp-search-",
                     "No se pudo preparar la búsqueda de Bandcamp",
                     "bandcamp",
                     "La búsqueda guardada no es una búsqueda de Bandcamp.",
                     "Esta búsqueda de Bandcamp ya se está ejecutando.",
                     user_id,
                     resume_search_id,
                     join_tags(filters.tags)};
  // Shared between `prepare`, which fills it from the stored state, and the job, which moves it
  // out. It keeps its defaults for a new search.
  auto resume = std::make_shared<BandcampResume>();
  auto prepare = [&](ResumableRun& run) -> Result<void> {
    if (run.resumed) *resume = resume_from(run.resume_state);
    return {};
  };
  // The job owns copies of `app` and `outside`, so it does not depend on the caller's references.
  // The label above was built before `filters` is moved here.
  return start_resumable_search(app, registry, cache, how, prepare,
                                [app, outside, filters = std::move(filters), resume](ResumableRun run) {
                                  bandcamp_search_job(app, outside, std::move(run), filters, std::move(*resume));
                                });
}

// Raises the flag and does not wait; the run notices it at its next check and ends itself as
// aborted.
Result<void> cancel_bandcamp_search(const std::string& search_id, SearchRegistry& registry) {
  return set_cancel_flag(registry, search_id, "No se pudo cancelar la búsqueda");
}

}  // namespace tovenal_desktop_lib::searches
