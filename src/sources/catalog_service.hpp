#pragma once
// The product's catalogue service: its base address and the shape of every request to it (a
// POST of JSON with the user's bearer session token). Each endpoint's reader lives beside the
// search that asks for it.
#include <string>
#include <string_view>

#include "net/http_client.hpp"

namespace tovenal_desktop_lib::sources {

// The service's address as given, white space around it and every trailing "/" removed.
std::string catalog_service_base(std::string_view catalog_api_url);

inline constexpr const char* kMessageInsecureCatalogAddress =
    "La direccion del catalogo remoto no es valida: debe empezar por https:// (http:// solo para una "
    "direccion local).";

// POST `base` + `path_and_query` with the JSON text `body` and "Authorization: Bearer TOKEN".
net::HttpRequest catalog_service_request(std::string_view base, std::string_view path_and_query, std::string body,
                                         const std::string& session_token);

}  // namespace tovenal_desktop_lib::sources
