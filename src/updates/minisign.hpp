#pragma once
// Checks minisign signatures with libsodium: the key id, the file signature (prehashed "ED" or
// legacy "Ed") and the global signature over the trusted comment.
#include <sodium.h>

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tovenal_desktop_lib::updates {

// `pubkey_b64`: base64 of a minisign public-key file; `signature_b64`: base64 of a .minisig
// file. Succeeds only when every check holds.
Result<void> verify_minisign(std::string_view data, std::string_view pubkey_b64, std::string_view signature_b64);

// The same over data that arrives in pieces. A prehashed signature ("ED") keeps only the hash,
// so a file of any size costs nothing more; a legacy one ("Ed") signs the bytes themselves,
// which are kept until the check (the download's own cap bounds them).
struct SignedData {
  crypto_generichash_state hash;
  bool legacy = false;
  std::string bytes;  // legacy only
};
SignedData begin_signed_data(std::string_view signature_b64);
void add_signed_data(SignedData& d, std::string_view piece);
Result<void> verify_signed_data(SignedData& d, std::string_view pubkey_b64, std::string_view signature_b64);

}  // namespace tovenal_desktop_lib::updates
