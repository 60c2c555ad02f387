#pragma once
// Checks minisign signatures with libsodium: the key id, the file signature (prehashed "ED" or
// legacy "Ed") and the global signature over the trusted comment.
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tovenal_desktop_lib::updates {

// `pubkey_b64`: base64 of a minisign public-key file; `signature_b64`: base64 of a .minisig
// file. Succeeds only when every check holds.
Result<void> verify_minisign(std::string_view data, std::string_view pubkey_b64, std::string_view signature_b64);

}  // namespace tovenal_desktop_lib::updates
