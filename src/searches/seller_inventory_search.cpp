/*
 * Walks a seller's inventory on Discogs and streams its listings as result rows. The first page is
 * fetched up front for the totals and to detect an unknown seller. Then, from the start page on,
 * the release ids of new listings are collected, their catalogue records fetched, and the listings
 * turned into rows by the small builder functions. The set of listing ids seen so far is shared by
 * the collecting and the row step, so their order within a page matters. A cancel, the result cap
 * or a page that cannot be fetched ends the walk early.
 */
#include "searches/seller_inventory_search.hpp"

#include <algorithm>
#include <chrono>

#include "platform/clock.hpp"
#include "records/discogs_release.hpp"
#include "records/predicates.hpp"
#include "records/text.hpp"
#include "searches/events.hpp"
#include "searches/job_frame.hpp"
#include "searches/seller_enrichment.hpp"
#include "sources/discogs_client.hpp"

namespace tovenal_desktop_lib::searches {

using records::json_member;
using records::json_to_i64;

std::string seller_inventory_address(std::string_view api_base, std::string_view seller_username) {
  // One encoded segment ("." and ".." too), so a name cannot lead out of "/users/{name}".
  return std::string(api_base) + "/users/" + net::path_segment(seller_username) + "/inventory";
}

namespace {

// Gives an empty string for a null object, a missing key or a value that is not a string, so
// callers need no checks of their own.
std::string text_at(const json* v, std::string_view key) {
  const json* m = v ? json_member(*v, key) : nullptr;
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

// A status that a later fetch cannot change: the request itself is refused.
bool persistent_client_error(long status) { return status >= 400 && status <= 499 && status != 408 && status != 429; }

// The fields of one inventory listing that rows are built from. The release id is the one required
// value; the rest may be absent or empty.
struct Listing {
  std::optional<int64_t> listing_id;
  int64_t release_id = 0;
  std::optional<double> price;
  std::optional<std::string> condition;
  std::string description, thumbnail, uri;
};

// Fails only for want of a readable release id. A missing price, condition or listing id leaves
// its optional empty, and missing texts become empty strings.
std::optional<Listing> read_listing(const json& v) {
  const json* release = json_member(v, "release");
  const json* rid = release ? json_member(*release, "id") : nullptr;
  std::optional<int64_t> release_id = rid ? json_to_i64(*rid) : std::nullopt;
  if (!release_id) return std::nullopt;
  Listing l;
  l.release_id = *release_id;
  if (const json* id = json_member(v, "id")) l.listing_id = json_to_i64(*id);
  if (const json* price = json_member(v, "price"))
    if (const json* value = json_member(*price, "value")) l.price = records::json_to_f64(*value);
  if (const json* c = json_member(v, "condition"); c && c->is_string()) l.condition = c->get<std::string>();
  l.description = text_at(release, "description");
  l.thumbnail = text_at(release, "thumbnail");
  l.uri = text_at(&v, "uri");
  return l;
}

// The part common to the three kinds of row: what the listing itself says. The other builders
// start from it and add to or override it.
records::DiscogsRelease listing_row(const Listing& l) {
  records::DiscogsRelease row;
  row.num_for_sale = 1;
  row.lowest_price = l.price;
  row.uri = l.uri;
  row.thumb = l.thumbnail;
  row.listing_id = l.listing_id;
  row.release_id = l.release_id;
  row.condition = l.condition;
  return row;
}

// A listing the caller already holds carries no title or artist, just the listing's own fields and
// the unchanged mark.
records::DiscogsRelease known_row(const Listing& l) {
  records::DiscogsRelease row = listing_row(l);
  row.num_for_sale = 0;
  row.unchanged = true;
  return row;
}

records::DiscogsRelease description_row(const Listing& l) {
  records::DiscogsRelease row = listing_row(l);
  // Cuts at the first separator, which is three bytes long: "A - B - C" gives artist "A" and title
  // "B - C". Without a separator the whole description becomes the title and the artist stays
  // unset.
  if (size_t cut = l.description.find(" - "); cut != std::string::npos) {
    row.artist = l.description.substr(0, cut);
    row.title = l.description.substr(cut + 3);
  } else {
    row.title = l.description;
  }
  return row;
}

records::DiscogsRelease catalog_row(const Listing& l, const records::CatalogSellerRelease& c) {
  records::DiscogsRelease row = listing_row(l);
  row.title = c.title;
  row.artist = c.artist;
  row.year = c.year;
  row.have = c.have;
  row.want = c.want;
  row.genres = c.genres;
  row.styles = c.styles;
  row.formats = c.formats;
  row.country = c.country;
  row.has_youtube = c.has_youtube;
  row.rating = c.rating;
  // The catalogue's link and image replace the listing's own only when they are not blank, so a
  // sparse record does not erase what the listing had.
  if (!records::is_blank(c.uri)) row.uri = c.uri;
  if (!records::is_blank(c.thumb)) row.thumb = c.thumb;
  row.version_count = c.version_count;
  return row;
}

}  // namespace

std::optional<records::DiscogsRelease> seller_listing_row(const json& listing, const ListingIdSet& known,
                                                          const records::CatalogReleaseMap& releases,
                                                          const records::SearchFilters& f) {
  auto l = read_listing(listing);
  if (!l) return std::nullopt;
  // Tested before the catalogue lookup, so a held listing comes back whatever the filters say,
  // even if its release has a record because another listing asked for it.
  if (l->listing_id && known.count(*l->listing_id)) return known_row(*l);
  if (auto it = releases.find(l->release_id); it != releases.end()) {
    // The filters are given the listing's own price along with the catalogue record.
    if (!records::seller_release_matches_filters(it->second, f, l->price)) return std::nullopt;
    return catalog_row(*l, it->second);
  }
  // Without a record this row is returned with no filter applied to it.
  return description_row(*l);
}

namespace {

// The state of one run. It holds references to the caller's client, inputs, cancel flag and
// progress, so it must not outlive them. The defaults of the later members read the inputs, which
// therefore have to be declared before them.
struct SellerSearch {
  net::HttpClient& client;
  const SellerSearchInputs& in;
  const CancelFlag& cancel;
  SearchProgress& progress;
  std::string address = seller_inventory_address(in.outside.discogs_api_url, in.seller_username);
  int64_t total_pages = 1;
  ListingIdSet known{in.known_listing_ids.begin(), in.known_listing_ids.end()};
  // Listings looked at in this run: an inventory that shifts between pages repeats some.
  ListingIdSet seen{};
  bool local_failure_reported = false;

  // The flag pointer may be empty, in which case the run cannot be cancelled this way.
  bool cancelled() const { return cancel && cancel->load(); }

  // One call to the Discogs client, which is given its own attempt limit. The retries of
  // fetch_with_retries come on top of that.
  Result<json> fetch(int64_t page) {
    sources::QueryParams q = {{"status", "For Sale"}, {"per_page", "100"}, {"page", std::to_string(page)}};
    return sources::discogs_get(client, address, in.token.text(), q, sources::kDiscogsAttempts, cancel.get());
  }

  void status(int64_t page, std::optional<std::string> message = std::nullopt, bool completed = false) const {
    progress.status(page, total_pages, std::move(message), completed);
  }

  // The page's reply; a failure of kind Cancelled when the user cancelled.
  Result<json> fetch_with_retries(int64_t page) {
    // With five retries allowed, a page that keeps failing is fetched six times with five waits of
    // 15 seconds between, 75 seconds of waiting in all, before the search fails.
    for (int64_t retry = 0;; ++retry) {
      auto reply = fetch(page);
      if (reply || reply.kind() == ErrorKind::Cancelled) return reply;
      const std::string failed = "No se pudo descargar la pagina " + std::to_string(page) + " del vendedor: ";
      // A rejected token or a status such as 403 or 404 ends the search at once, as waiting would
      // not help. Timeouts (408), rate limits (429) and server errors such as 500 go on to the
      // retry.
      if (reply.kind() == ErrorKind::TokenRejected || persistent_client_error(reply.http_status()))
        return fail(failed + reply.error());
      if (retry >= kSellerPageRetries)
        return fail(failed + reply.error() + " (tras " + std::to_string(kSellerPageRetries) + " reintentos)");
      status(page, "Pagina " + std::to_string(page) + ": " + reply.error() + " Reintento " +
                       std::to_string(retry + 1) + " automatico en 15 segundos...");
      // A wait that reports false is treated as a cancel, so the user need not sit out the 15
      // seconds.
      if (cancelled() || !platform::sleep_for(std::chrono::seconds(15), cancel.get())) return search_cancelled();
    }
  }

  // Says a local catalogue failure once per run. A failed connection and failed page queries share
  // the flag, so the first of them silences the rest.
  void report_local_failure(int64_t page, const std::optional<std::string>& failure) {
    if (!failure || local_failure_reported) return;
    local_failure_reported = true;
    status(page, *failure);
  }

  // Ends the search inside the page at a cancel or the result cap.
  SearchStep handle_listings(const json& listings, const records::CatalogReleaseMap& releases) {
    if (!listings.is_array()) return go_on();
    const records::SearchFilters& f = in.filters;
    for (const json& v : listings) {
      if (cancelled()) return search_cancelled();
      const json* id = json_member(v, "id");
      std::optional<int64_t> listing_id = id ? json_to_i64(*id) : std::nullopt;
      // A listing id met before in this run is dropped without being counted or shown. Listings
      // without a readable id cannot be compared, so repeats of those pass.
      if (listing_id && !seen.insert(*listing_id).second) continue;
      // Counted before the row is built, so listings that the filters drop are included in the
      // processed number.
      ++progress.processed;
      auto row = seller_listing_row(v, known, releases, f);
      if (!row) continue;
      progress.item(*row);
      // Checked right after an item is sent, so the row that reaches the cap is still delivered. A
      // cap of zero or less means no limit.
      if (f.tope_resultados > 0 && progress.found >= f.tope_resultados)
        return SearchStep(progress.end("tope_resultados"));
    }
    return go_on();
  }

  Result<SearchEnd> run() {
    // The first page skips the automatic retries: if it fails, the search ends before any listing
    // is handled.
    auto first = fetch(1);
    // On the first page a 404 is taken to mean that the seller does not exist, and gets its own
    // message in place of the client's error.
    if (!first && first.kind() != ErrorKind::Cancelled && first.http_status() == 404)
      return fail("No se encontro ningun vendedor con el nombre \"" + in.seller_username + "\".");
    TOVENAL_TRY(first_reply, std::move(first));
    const json* first_listings = json_member(first_reply, "listings");
    const size_t first_count = first_listings && first_listings->is_array() ? first_listings->size() : 0;
    total_pages = records::json_i64_at(first_reply, "pagination", "pages").value_or(1);
    // Listings without a readable count are still listings: the page count covers them.
    int64_t total_items =
        std::max(records::json_i64_at(first_reply, "pagination", "items").value_or(0), static_cast<int64_t>(first_count));
    // With no readable count but 30 listings on the page, the total is 30 and the search goes on.
    // It is zero only when neither the count nor the page shows a listing.
    if (total_items <= 0) return progress.end("empty_inventory");
    if (total_pages < 1) total_pages = 1;
    progress.total_items = total_items;
    // Clamped to the pages that exist: page 7 of 3 starts at 3, and 0 or a negative page starts at
    // 1. The total must already be at least 1 here.
    const int64_t start_page = in.start_page >= 1 ? std::min(in.start_page, total_pages) : 1;

    std::optional<std::string> connect_failure;
    // Opened after the checks on the first page, so an unknown seller or an empty inventory costs
    // no catalogue connection. The pages below share it.
    SellerCatalogSource source =
        open_seller_catalog(in.catalog_dsn, config::catalog_service_url(in.outside, in.catalog_api_url),
                            in.auth_token, client, &connect_failure);
    status(start_page);
    report_local_failure(start_page, connect_failure);

    const int64_t last_page = std::min(total_pages, kSellerMaxPages);
    for (int64_t page = start_page; page <= last_page; ++page) {
      if (cancelled()) return search_cancelled();
      json reply;
      if (page == 1) {
        // Reuses the reply already fetched. When the search starts at a later page, the first
        // reply has served only for the totals.
        reply = std::move(first_reply);
      } else {
        TOVENAL_TRY(fetched, fetch_with_retries(page));
        reply = std::move(fetched);
      }
      json listings = json::array();
      // The array is moved out of the reply to avoid copying a page of listings. Anything other
      // than an array leaves an empty page, which is passed through as completed.
      if (const json* l = json_member(reply, "listings"); l && l->is_array()) listings = std::move(reply["listings"]);

      // The ids must be collected before handle_listings runs, because that adds the page's
      // listing ids to the seen set. The other way round, the page's own listings would count as
      // seen and get no catalogue record.
      TOVENAL_TRY(enriched, enrich_seller_page(source, collect_new_listing_release_ids(listings, known, seen)));
      report_local_failure(page, enriched.local_failure);
      TOVENAL_TRY(ended, handle_listings(listings, enriched.releases));
      // An empty value means the page was handled to its end. Otherwise the search finishes here,
      // and the page is not reported as completed.
      if (ended) return std::move(*ended);
      status(page, std::nullopt, true);
    }
    // The limit is 100 pages of 100 listings, hence the 10,000 in the message. An inventory of
    // exactly 100 pages ends normally.
    if (total_pages > kSellerMaxPages)
      return progress.end("inventory_page_limit", "Discogs limit reached: only the first 10,000 of " +
                                                      std::to_string(total_items) + " seller listings are accessible.");
    return progress.end("end_pages");
  }
};

}  // namespace

Result<SearchEnd> run_seller_inventory_search(SearchProgress& progress, net::HttpClient& client,
                                              const SellerSearchInputs& in, const CancelFlag& cancel) {
  SellerSearch s{client, in, cancel, progress};
  return s.run();
}

void seller_inventory_search_job(shell::AppHandle app, std::string search_id, SellerSearchInputs inputs,
                                 CancelFlag cancel) {
  // The body borrows the job's arguments, which were taken by value and live until run_search_job
  // returns.
  run_search_job(JobFrame{app, search_id, cancel}, [&](SearchProgress& progress) -> Result<SearchEnd> {
    TOVENAL_TRY(client, make_job_client(kJobRequestTimeout, cancel, inputs.outside.ca_file));
    return run_seller_inventory_search(progress, client, inputs, cancel);
  });
}

}  // namespace tovenal_desktop_lib::searches
