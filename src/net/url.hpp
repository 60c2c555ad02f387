#pragma once
// Absolute addresses and the resolution of references against them, through libcurl's URL
// parser, so an address is read the same way here as when it is requested.
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tovenal_desktop_lib::net {

// The serialized form of an absolute address of any scheme; a relative text is refused.
Result<std::string> parse_absolute_url(std::string_view text);
// `reference` read against the absolute address `base`; an absolute reference stands alone.
// An empty reference gives the base itself, without its fragment.
Result<std::string> resolve_url(std::string_view base, std::string_view reference);
// The lower-case scheme of an absolute address ("https"), empty when it has none.
std::string url_scheme(std::string_view absolute);

// Whether a token may go to this address: https anywhere, plain http only to this machine
// (127.x.x.x, localhost, ::1); an address without a scheme is never guessed.
bool token_address_allowed(std::string_view address);

}  // namespace tovenal_desktop_lib::net
