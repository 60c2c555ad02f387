#pragma once
// The product's catalogue service: its base address and the shape of every request to it (a
// POST of JSON with the user's bearer session token). Each endpoint's reader lives beside the
// search that asks for it.
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "platform/result.hpp"

namespace tovenal_desktop_lib::sources {

// The address the interface passes ("catalogApiUrl"), or TOVENAL_CATALOG_SERVICE_URL when set
// (tests, self-hosting); white space around it and every trailing "/" removed.
std::string catalog_service_base(std::string_view catalog_api_url);

// Whether the session token may be sent to `base`: http or https only, plain http only to a
// loopback host, and no control characters in the token (they would forge headers). The error
// says which, without the token.
Result<void> check_catalog_service_target(std::string_view base, std::string_view session_token);

// POST `base` + `path_and_query` with the JSON text `body` and "Authorization: Bearer TOKEN".
net::HttpRequest catalog_service_request(std::string_view base, std::string_view path_and_query, std::string body,
                                         const std::string& session_token);

}  // namespace tovenal_desktop_lib::sources
