#pragma once
// The catalogue service's records of given releases: POST "/catalog/releases/by-ids".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.hpp"
#include "platform/result.hpp"
#include "records/catalog_records.hpp"

namespace tovenal_desktop_lib::sources {

// A batch of at most 100 records is some 100 KiB.
inline constexpr size_t kReleasesByIdsBodyCap = 4u << 20;

// A reply body read one record at a time: the records by release id (a later duplicate wins),
// or the user's text for a body that is not JSON, lacks its "items" list or holds a record
// that does not read.
Result<records::CatalogReleaseMap> read_catalog_releases_reply(std::string_view body);

// The records the service knows of `release_ids`, by release id (a later duplicate wins). No
// request for an empty list. `catalog_api_url` is the service's address. Fails with the user's
// text: no reply, a status outside 2xx, a body that is not JSON, a reply without an "items"
// list, or an item that does not read.
Result<records::CatalogReleaseMap> fetch_catalog_releases_by_ids(net::HttpClient& client,
                                                                 const std::string& catalog_api_url,
                                                                 const std::string& session_token,
                                                                 const std::vector<int64_t>& release_ids);

}  // namespace tovenal_desktop_lib::sources
