#pragma once
// Bandcamp's discovery API: one page of releases for a set of tag slugs, asked with paced and
// bounded retries, read into its reply records and turned into releases.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.hpp"
#include "records/bandcamp_records.hpp"
#include "sources/bandcamp_site.hpp"

namespace tovenal_desktop_lib::sources {

inline constexpr uint32_t kDiscoverAttempts = 5;
inline constexpr size_t kDiscoverPageSize = 60;
inline constexpr size_t kDiscoverMaxBody = 4u << 20;

struct DiscoverPrice {
  std::optional<double> amount;  // hundredths of the currency unit
  std::optional<std::string> currency;
};

struct DiscoverImage {
  std::optional<int64_t> image_id;
};

struct DiscoverItem {
  std::optional<std::string> title;
  std::optional<std::string> item_url;
  std::optional<std::string> album_artist;
  std::optional<std::string> band_name;
  std::optional<std::string> band_location;
  std::optional<std::string> release_date;
  std::optional<int64_t> track_count;
  std::optional<DiscoverPrice> price;
  std::optional<DiscoverImage> primary_image;
};

struct DiscoverResponse {
  std::vector<DiscoverItem> results;
  uint64_t result_count = 0;
  std::optional<std::string> cursor;
};

// The whole reply body: one JSON value with white space around it at most. A key twice in
// one object fails the read.
Result<DiscoverResponse> read_discover_response(std::string_view bytes);
Result<DiscoverResponse> read_discover_response_value(const json& v);
Result<DiscoverItem> read_discover_item(const json& v);
Result<DiscoverPrice> read_discover_price(const json& v);
Result<DiscoverImage> read_discover_image(const json& v);

// The request body of one page, members in byte order; `cursor` null for the first page.
std::string discover_request_body(const std::vector<std::string>& slugs, const std::optional<std::string>& cursor);

// The release that discovery knows of, or none when the item is no album or track page of
// the site.
std::optional<records::BandcampRelease> discover_item_to_release(const DiscoverItem& item, uint64_t position,
                                                                 const BandcampSite& site);

// The wait that a 429 asks for on attempt `attempt` (from 0): the header's whole seconds up
// to 120, or 15 x (attempt + 1) when it is missing or unusable.
std::chrono::seconds discover_retry_after(std::optional<std::string_view> header, uint32_t attempt);

// Returns after `seconds` or within a second of `cancel` being set.
void cancellable_sleep(uint64_t seconds, const std::atomic<bool>* cancel);

// Each wait before a retry is announced through `on_wait` with the text for the user. Fails
// with the last attempt's text, or with ErrorKind::Cancelled ("cancelled") once the flag is
// seen set.
Result<DiscoverResponse> fetch_discover_page(net::HttpClient& client, const BandcampSite& site,
                                             const std::function<void(std::string)>& on_wait,
                                             const std::atomic<bool>* cancel, const std::string& body);

}  // namespace tovenal_desktop_lib::sources
