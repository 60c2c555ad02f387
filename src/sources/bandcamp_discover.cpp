/*
 * Asks the discovery endpoint for one page of releases and turns the reply into typed records,
 * then items into releases. fetch_discover_page sends a body made beforehand by
 * discover_request_body and passes a successful reply to read_discover_response, which parses
 * strictly and hands the JSON to the nested record readers. Those readers share one table-driven
 * routine, and a failure in any nested value fails the whole page, which the fetch loop treats as
 * a failed attempt. Converting items with discover_item_to_release is a separate step left to the
 * caller.
 */
#include "sources/bandcamp_discover.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "platform/clock.hpp"
#include "platform/random.hpp"

namespace tovenal_desktop_lib::sources {
namespace {

using records::BandcampRelease;
using records::collapse_whitespace;

// Thrown from inside the parser callback to abandon the parse at the first repeated key; it is
// caught in parse_without_duplicates and becomes an ordinary failure.
struct DuplicateKey : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The parser keeps the last of two equal keys; a reply that repeats one is refused instead.
Result<json> parse_without_duplicates(std::string_view text) {
  // One set of keys per object currently open, innermost last. The same key may therefore appear
  // in different objects: {"a":1,"b":{"a":2}} passes, while {"a":1,"a":2} is refused.
  std::vector<std::set<std::string>> levels;
  auto check = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: levels.emplace_back(); break;
      case json::parse_event_t::object_end: levels.pop_back(); break;
      case json::parse_event_t::key:
        // A key event only occurs inside an object, so there is always a set on the stack here.
        if (!levels.back().insert(parsed.get<std::string>()).second)
          throw DuplicateKey("duplicate field `" + parsed.get<std::string>() + "`");
        break;
      default: break;
    }
    // Returning true keeps the value; false would make the parser discard it from the result.
    return true;
  };
  try {
    return json::parse(text.begin(), text.end(), check);
  } catch (const DuplicateKey& e) {
    return fail(e.what());
  } catch (const json::exception& e) {
    return fail(e.what());
  }
}

template <class T, class Read>
Result<std::optional<T>> optional_of(const json& v, Read read) {
  // Null succeeds with an empty optional, so for these fields null and a missing key end up the
  // same; a value of the wrong type is still judged by the reader.
  if (v.is_null()) return std::optional<T>{};
  TOVENAL_TRY(x, read(v));
  return std::optional<T>(std::move(x));
}

// Reads a record from an object by key (missing keys keep their defaults) or from an array
// of exactly `fields.size()` values in declared order.
template <class T>
using Setter = std::function<Result<void>(T&, const json&)>;

template <class T>
Result<T> read_record(const json& v, std::string_view name, size_t count,
                      const std::vector<std::pair<std::string_view, Setter<T>>>& fields) {
  T out{};
  if (v.is_object()) {
    // Keys that are not in the table are ignored, so new members in the reply do not break the
    // read.
    for (auto it = v.begin(); it != v.end(); ++it)
      for (const auto& [key, set] : fields)
        if (key == it.key()) TOVENAL_CHECK(set(out, it.value()));
    return out;
  }
  std::string expected = "struct " + std::string(name);
  if (v.is_array()) {
    // count has to equal the number of table entries, because the loop below indexes the table up
    // to it. Adding a field means raising the number at the call as well.
    if (v.size() != count)
      return fail(records::invalid_length(v.size(), expected + " with " + std::to_string(count) +
                                                        (count == 1 ? " element" : " elements")));
    // In the array form position alone decides the field, so the order of the table is part of the
    // format: for a price, [700, "EUR"] is amount, then currency.
    for (size_t i = 0; i < count; ++i) TOVENAL_CHECK(fields[i].second(out, v[i]));
    return out;
  }
  return fail(records::invalid_type(v, expected));
}

template <class T, class M>
std::pair<std::string_view, Setter<T>> opt_text(std::string_view key, M member) {
  // The setter captures a member pointer, so one helper serves text fields of different records.
  // The key is only a view and must outlive the table, which string literals do.
  return {key, [member](T& t, const json& v) -> Result<void> {
            TOVENAL_TRY(x, optional_of<std::string>(v, records::read_string));
            t.*member = std::move(x);
            return {};
          }};
}

}  // namespace

Result<DiscoverImage> read_discover_image(const json& v) {
  return read_record<DiscoverImage>(v, "DiscoverImage", 1,
                                    {{"image_id", [](DiscoverImage& t, const json& x) -> Result<void> {
                                        TOVENAL_TRY(id, optional_of<int64_t>(x, records::read_i64));
                                        t.image_id = id;
                                        return {};
                                      }}});
}

Result<DiscoverPrice> read_discover_price(const json& v) {
  return read_record<DiscoverPrice>(v, "DiscoverPrice", 2,
                                    {{"amount",
                                      [](DiscoverPrice& t, const json& x) -> Result<void> {
                                        TOVENAL_TRY(a, optional_of<double>(x, records::read_f64));
                                        t.amount = a;
                                        return {};
                                      }},
                                     opt_text<DiscoverPrice>("currency", &DiscoverPrice::currency)});
}

Result<DiscoverItem> read_discover_item(const json& v) {
  using I = DiscoverItem;
  // The nine entries are in array order; inserting one in the middle would shift the meaning of
  // each value after it.
  return read_record<I>(v, "DiscoverItem", 9,
                        {opt_text<I>("title", &I::title),
                         opt_text<I>("item_url", &I::item_url),
                         opt_text<I>("album_artist", &I::album_artist),
                         opt_text<I>("band_name", &I::band_name),
                         opt_text<I>("band_location", &I::band_location),
                         opt_text<I>("release_date", &I::release_date),
                         {"track_count",
                          [](I& t, const json& x) -> Result<void> {
                            TOVENAL_TRY(n, optional_of<int64_t>(x, records::read_i64));
                            t.track_count = n;
                            return {};
                          }},
                         {"price",
                          [](I& t, const json& x) -> Result<void> {
                            TOVENAL_TRY(p, optional_of<DiscoverPrice>(x, read_discover_price));
                            t.price = std::move(p);
                            return {};
                          }},
                         {"primary_image", [](I& t, const json& x) -> Result<void> {
                            TOVENAL_TRY(img, optional_of<DiscoverImage>(x, read_discover_image));
                            t.primary_image = img;
                            return {};
                          }}});
}

Result<DiscoverResponse> read_discover_response_value(const json& v) {
  using D = DiscoverResponse;
  return read_record<D>(v, "DiscoverResponse", 3,
                        {{"results",
                          [](D& t, const json& x) -> Result<void> {
                            // Unlike the optional fields, a null here is an error; leaving the key
                            // out altogether gives an empty list.
                            if (!x.is_array()) return fail(records::invalid_type(x, "a sequence"));
                            t.results.clear();
                            for (const auto& e : x) {
                              // A single unreadable item fails the whole response instead of being
                              // skipped.
                              TOVENAL_TRY(item, read_discover_item(e));
                              t.results.push_back(std::move(item));
                            }
                            return {};
                          }},
                         {"result_count",
                          [](D& t, const json& x) -> Result<void> {
                            // Read directly and not through optional_of, since the field is a
                            // plain number that has 0 as its default when the key is missing.
                            TOVENAL_TRY(n, records::read_u64(x));
                            t.result_count = n;
                            return {};
                          }},
                         opt_text<D>("cursor", &D::cursor)});
}

Result<DiscoverResponse> read_discover_response(std::string_view bytes) {
  // Repeated keys have to be caught during parsing, because the finished JSON value holds just one
  // entry per key.
  TOVENAL_TRY(v, parse_without_duplicates(bytes));
  return read_discover_response_value(v);
}

std::string discover_request_body(const std::vector<std::string>& slugs, const std::optional<std::string>& cursor) {
  json body = json::object();
  body["category_id"] = 0;
  body["tag_norm_names"] = slugs;
  body["geoname_id"] = 0;
  body["slice"] = "top";
  body["time_facet_id"] = nullptr;
  // The key is sent even without a cursor, as an explicit null.
  body["cursor"] = cursor ? json(*cursor) : json(nullptr);
  body["size"] = kDiscoverPageSize;
  body["include_result_types"] = json::array({"a"});
  body["followed_bands"] = false;
  return records::serialize_json(body);
}

std::optional<BandcampRelease> discover_item_to_release(const DiscoverItem& item, uint64_t position,
                                                        const BandcampSite& site) {
  if (!item.item_url) return std::nullopt;
  // The address is checked before anything else is copied, and its canonical form becomes the uri,
  // so a refused item yields no half-filled release.
  auto uri = canonical_release_uri(*item.item_url, site);
  if (!uri) return std::nullopt;
  BandcampRelease r;
  r.title = collapse_whitespace(item.title.value_or(""));
  // The band name is used only when album_artist is absent; an album_artist that is present but
  // empty still wins.
  if (item.album_artist) r.artist = collapse_whitespace(*item.album_artist);
  else if (item.band_name) r.artist = collapse_whitespace(*item.band_name);
  r.uri = std::move(*uri);
  r.releaseType = r.uri.find("/track/") != std::string::npos ? "track" : "album";
  r.releaseDate = collapse_whitespace(item.release_date.value_or(""));
  r.year = records::find_year_in_text(r.releaseDate);
  r.location = collapse_whitespace(item.band_location.value_or(""));
  if (item.price) {
    // The amount comes in hundredths, so 750 becomes 7.5. Without an amount the price stays unset,
    // though the currency is still taken.
    if (item.price->amount) r.price = *item.price->amount / 100.0;
    r.currency = item.price->currency.value_or("");
  }
  r.trackCount = item.track_count;
  // An image id of 123 gives a path of "/img/a123_10.jpg" on the site's image host; with no id the
  // thumb stays empty.
  if (item.primary_image && item.primary_image->image_id)
    r.thumb = site.scheme + "://" + site.image_host + "/img/a" + std::to_string(*item.primary_image->image_id) +
              "_10.jpg";
  // Discovery items carry no supporter data, so the type says so until a page's collectors data
  // replaces it.
  r.supportersCountType = "unavailable";
  r.sourcePosition = position;
  return r;
}

std::chrono::seconds discover_retry_after(std::optional<std::string_view> header, uint32_t attempt) {
  auto asked = net::retry_after_seconds(header);
  // A header of 300 is cut to 120 seconds; with no usable header, attempt 0 waits 15 seconds and
  // attempt 2 waits 45.
  return std::chrono::seconds(asked ? std::min<uint64_t>(*asked, 120) : 15 * (attempt + 1));
}

void cancellable_sleep(uint64_t seconds, const std::atomic<bool>* cancel) {
  // A flag that is already set skips the wait entirely. The function does not report why it
  // returned, so callers must look at the flag themselves.
  if (seconds == 0 || (cancel && cancel->load())) return;
  // The clock cuts a wait with a flag into steps of at most one second.
  (void)platform::sleep_for(std::chrono::seconds(seconds), cancel);
}

Result<DiscoverResponse> fetch_discover_page(net::HttpClient& client, const BandcampSite& site,
                                             const std::function<void(std::string)>& on_wait,
                                             const std::atomic<bool>* cancel, const std::string& body) {
  auto cancelled = [&] { return cancel && cancel->load(); };
  // Built once and sent unchanged on every attempt, so a retry asks for the same page.
  net::HttpRequest request;
  request.method = "POST";
  request.url = site.origin() + kDiscoverPath;
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = body;
  request.max_body_bytes = kDiscoverMaxBody;
  std::string last_error;
  for (uint32_t n = 0; n < kDiscoverAttempts; ++n) {
    if (cancelled()) return fail(ErrorKind::Cancelled, "cancelled");
    (void)platform::sleep_for(std::chrono::milliseconds(platform::random_between(200, 450)));
    net::HttpOutcome outcome = net::http_send(client, request);
    if (!outcome.ok()) {
      last_error = "No se pudo consultar Bandcamp Discover: " + outcome.error;
    } else if (long status = outcome.response.status; status == 429) {
      // n counts from 0, as discover_retry_after expects.
      auto wait = discover_retry_after(outcome.response.header("retry-after"), n);
      last_error = "Bandcamp está limitando las peticiones (HTTP 429).";
      // The callback may be empty, and calling an empty std::function would throw.
      if (on_wait)
        on_wait("Bandcamp limitó la tasa de peticiones, reintentando en " + std::to_string(wait.count()) + "s...");
      cancellable_sleep(static_cast<uint64_t>(wait.count()), cancel);
    } else if (status < 200 || status > 299) {
      last_error = "Bandcamp devolvió HTTP " + net::http_status_text(status) + " al descubrir releases.";
    } else {
      auto page = read_discover_response(outcome.response.body);
      // A readable page is returned at once; a 2xx reply whose body cannot be read counts as a
      // failed attempt and is retried like the others.
      if (page) return page;
      last_error = "Respuesta de Bandcamp no válida: " + page.error();
    }
    // Looked at again after the request and any 429 wait, so a cancelled job reports Cancelled
    // instead of the last failure, even on the final attempt.
    if (cancelled()) return fail(ErrorKind::Cancelled, "cancelled");
    // Leaves before the pause below, as no attempt follows the last one.
    if (n + 1 == kDiscoverAttempts) break;
    // Grows by 5 seconds per attempt: 5, 10, 15, 20. After a 429 it comes on top of the wait
    // already made, so a first attempt without a usable header pauses 15 + 5 seconds.
    uint64_t wait = 5 * (n + 1);
    if (on_wait) on_wait("Fallo consultando Bandcamp, reintentando en " + std::to_string(wait) + "s...");
    cancellable_sleep(wait, cancel);
  }
  // Each failing branch sets last_error, so the text here describes the final attempt.
  return fail(last_error);
}

}  // namespace tovenal_desktop_lib::sources
