/*
 * Queries the Discogs database search page by page and completes each result with requests of its
 * own before deciding whether it is sent. The filters first become query parameters that narrow
 * the replies; the release then goes through the full filter test, and matching rows leave through
 * the shared progress counters. Failures weigh differently: a failed page request ends the search,
 * while a failed release request costs only that result unless the token was refused. The job
 * function supplies the HTTP client and lets the job frame send the final event.
 */
#include "searches/discogs_search.hpp"

#include <algorithm>
#include <array>

#include "searches/events.hpp"
#include "records/discogs_release.hpp"
#include "records/text.hpp"

namespace tovenal_desktop_lib::searches {

using records::json_member;
using records::json_to_i64;

// Only what the filters can narrow at the API goes in here; each result is tested against the
// whole filter set later, in release_step.
sources::QueryParams build_discogs_query_params(const records::SearchFilters& f) {
  sources::QueryParams q;
  q.emplace_back("per_page", std::to_string(kSearchPerPage));
  q.emplace_back("page", "1");
  if (f.sort_by == "added" || f.sort_by == "year") {
    q.emplace_back("sort", f.sort_by);
    q.emplace_back("sort_order", "desc");
  }
  // Equal years give a single value and different ones a range: 1990 and 1990 become "1990", 1990
  // and 1995 become "1990-1995".
  if (!f.sin_anyo) {
    q.emplace_back("year", f.year_start == f.year_end
                               ? std::to_string(f.year_start)
                               : std::to_string(f.year_start) + "-" + std::to_string(f.year_end));
  }
  if (f.type_selected != "Todos") q.emplace_back("type", f.type_selected);
  // A country is sent only when exactly one is selected. With two or more the query is not
  // narrowed by country at all.
  if (f.countries_selected.size() == 1) q.emplace_back("country", f.countries_selected.front());
  // Formats are left out for masters. For the other types the normalized text decides whether a
  // format is known, but the user's own spelling is what is sent.
  if (f.type_selected != "master") {
    static const std::array<std::string_view, 8> known = {"vinyl", "cd",  "cassette", "file",
                                                          "cdr",   "dvd", "box set",  "all media"};
    for (const auto& format : f.formats_selected)
      if (std::find(known.begin(), known.end(), records::normalize_text(format)) != known.end())
        q.emplace_back("format", format);
  }
  for (const auto& genre : f.genres)
    if (!records::is_blank(genre)) q.emplace_back("genre", genre);
  for (const auto& style : f.styles)
    if (!records::is_blank(style)) q.emplace_back("style", style);
  if (f.not_on_label_only) q.emplace_back("label", "Not On Label");
  return q;
}

// Replacing in place keeps one "page" pair in a query that is reused for every page, instead of
// adding another each time.
void set_query_param(sources::QueryParams& params, std::string_view name, std::string value) {
  for (auto& [n, v] : params) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  params.emplace_back(std::string(name), std::move(value));
}

namespace {

// Holds references only, so everything passed in must outlive the run. Progress is the one member
// that the search changes.
struct Search {
  net::HttpClient& client;
  const std::string& base;  // the Discogs API's
  const std::string& token;
  const records::SearchFilters& filters;
  const CancelFlag& cancel;
  SearchProgress& progress;

  // A null flag means the search cannot be cancelled, not that it has been.
  bool cancelled() const { return cancel && cancel->load(); }

  Result<json> get(const std::string& address, const std::optional<sources::QueryParams>& query) {
    return sources::discogs_get(client, address, token, query, sources::kDiscogsAttempts, cancel.get());
  }

  // A release that was never tested is said apart at the end, so a short result does not read
  // as complete.
  void unchecked() { progress.unchecked = progress.unchecked.value_or(0) + 1; }

  // One result: its release, maybe its main release and version count, the filter test and
  // the item. Only a refused token fails: no later request could succeed with it.
  Result<void> release_step(const json& result) {
    const json* url = json_member(result, "resource_url");
    // The token goes only to the API itself, never to a host that a reply names.
    if (!url || !url->is_string() || !sources::is_discogs_api_address(url->get_ref<const std::string&>(), base)) {
      unchecked();
      return {};
    }
    auto first = get(url->get<std::string>(), std::nullopt);
    if (!first) {
      if (first.kind() == ErrorKind::TokenRejected) return std::move(first).take_error();
      // One the user's cancel cut short is no failure of the search.
      if (first.kind() != ErrorKind::Cancelled) unchecked();
      return {};
    }
    json release = std::move(*first);

    // A reply counts as incomplete without "community", or when both "styles" and "genres" are
    // missing; one of those two is enough. If it names a main release, say 123, /releases/123
    // replaces it. When that request fails for another reason than the token, the first reply
    // stays in use.
    bool incomplete =
        !json_member(release, "community") || (!json_member(release, "styles") && !json_member(release, "genres"));
    const json* main_release = json_member(release, "main_release");
    if (incomplete && main_release) {
      if (auto id = json_to_i64(*main_release)) {
        auto main = get(base + "/releases/" + std::to_string(*id), std::nullopt);
        if (main) release = std::move(*main);
        else if (main.kind() == ErrorKind::TokenRejected) return std::move(main).take_error();
      }
    }

    std::optional<std::string> thumb;
    if (const json* t = json_member(result, "thumb"); t && t->is_string()) thumb = t->get<std::string>();
    // Tested before the versions request, so a release that the filters reject costs no further
    // call.
    if (!records::release_matches_filters(release, filters, thumb)) return {};

    // A limit of zero or less turns the version test off. The object check matters because setting
    // "version_count" by key on a JSON array or string would throw.
    if (filters.max_versions > 0 && release.is_object()) {
      const json* master = json_member(release, "master_id");
      std::optional<int64_t> master_id = master ? json_to_i64(*master) : std::nullopt;
      if (master_id) {
        // One entry per page is enough, since only the total in "pagination" is read. With a limit
        // of 3, a count of 3 is kept and 4 is dropped; a missing total counts as 0 and passes. If
        // the request fails without a refused token, the row is still sent, without a
        // "version_count".
        auto versions = get(base + "/masters/" + std::to_string(*master_id) + "/versions",
                            sources::QueryParams{{"per_page", "1"}, {"page", "1"}});
        if (versions) {
          int64_t count = records::json_i64_at(*versions, "pagination", "items").value_or(0);
          release["version_count"] = count;
          if (count > filters.max_versions) return {};
        } else if (versions.kind() == ErrorKind::TokenRejected) {
          return std::move(versions).take_error();
        }
      } else {
        // A release without a master counts as its own single version, which passes every limit of
        // 1 or more.
        release["version_count"] = 1;
      }
    }

    progress.item(records::release_json_to_row(result, release));
    return {};
  }

  void status(int64_t page, int64_t total_pages) const { progress.status(page, total_pages); }

  Result<SearchEnd> run() {
    sources::QueryParams query = build_discogs_query_params(filters);
    const std::string search_address = base + "/database/search";
    // A page request that the user's cancel cut short fails as Cancelled: a cancelled end.
    auto first = get(search_address, query);
    if (!first) return std::move(first).take_error();

    // Stays at 1 when the reply has no page count. A reported 350 is cut to 200, and 0 skips the
    // loop and ends the search at once.
    int64_t total_pages = 1;
    if (auto pages = records::json_i64_at(*first, "pagination", "pages")) total_pages = std::min(*pages, kSearchMaxPages);
    status(1, total_pages);

    json reply = std::move(*first);
    // Page 1 uses the reply already fetched above, which was needed for the page count; requests
    // start again from page 2.
    for (int64_t page = 1; page <= total_pages; ++page) {
      if (cancelled()) return search_cancelled();
      set_query_param(query, "page", std::to_string(page));
      if (page > 1) {
        auto next = get(search_address, query);
        if (!next) return std::move(next).take_error();
        reply = std::move(*next);
      }
      // A missing or non-array "results" becomes an empty page, and the search goes on with the
      // next one.
      json results = json::array();
      if (const json* r = json_member(reply, "results"); r && r->is_array()) results = std::move(reply["results"]);

      for (const json& result : results) {
        if (cancelled()) return search_cancelled();
        // Counted before the test, so result 10,000 ends the search without being requested. With
        // 50 results on each of 200 pages, that is the very last one.
        if (++progress.processed > kSearchMaxExamined) return progress.end("max_items");
        TOVENAL_CHECK(release_step(result));
        // Checked after each result, so the search stops on the row that reaches the limit, even
        // in the middle of a page. Zero or less means no limit.
        if (filters.tope_resultados > 0 && progress.found >= filters.tope_resultados)
          return progress.end("tope_resultados");
      }
      status(page, total_pages);
    }
    return progress.end("end_pages");
  }
};

}  // namespace

Result<SearchEnd> run_discogs_search(SearchProgress& progress, net::HttpClient& client, const std::string& api_base,
                                     const std::string& token, const records::SearchFilters& filters,
                                     const CancelFlag& cancel) {
  Search s{client, api_base, token, filters, cancel, progress};
  return s.run();
}

void discogs_search_job(shell::AppHandle app, config::OutsideSettings outside, std::string search_id,
                        platform::Secret token, records::SearchFilters filters, CancelFlag cancel) {
  // Capturing by reference works because run_search_job calls the body on this thread and returns
  // only after it. A client that cannot be made becomes the error end, like any other failure of
  // the body.
  run_search_job(JobFrame{app, search_id, cancel}, [&](SearchProgress& progress) -> Result<SearchEnd> {
    TOVENAL_TRY(client, make_job_client(kJobRequestTimeout, cancel, outside.ca_file));
    return run_discogs_search(progress, client, outside.discogs_api_url, token.text(), filters, cancel);
  });
}

}  // namespace tovenal_desktop_lib::searches
