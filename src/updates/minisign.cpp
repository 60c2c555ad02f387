/*
 * Verifies minisign signatures over data given whole or in pieces. begin_signed_data reads the
 * signature's algorithm to choose between hashing the pieces and keeping them, add_signed_data
 * feeds them in order, and verify_signed_data parses key and signature in full and makes the
 * decision. Both ends must get the same signature text, since the choice made at the start is held
 * against the algorithm at the end.
 */
#include "updates/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace tovenal_desktop_lib::updates {
namespace {

constexpr size_t kKeyIdBytes = 8;

// Decoded data is never longer than its base64 text, so a buffer of that size is enough. No
// characters are ignored and no end pointer is asked for, so a line break, a space or trailing
// text makes the decoding fail.
Result<std::string> base64_decode(std::string_view text, std::string_view what) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return fail(std::string(what) + " is not valid base64");
  out.resize(len);
  return out;
}

// The lines of a text file, without their line ends; a last empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

// The decoded text has two lines, a comment and a second base64 text. That one decodes to 2 bytes
// of algorithm, 8 of key id and 32 of key, 42 in all; the exact length is checked before anything
// is copied.
Result<PublicKey> read_public_key(std::string_view pubkey_b64) {
  TOVENAL_TRY(file, base64_decode(pubkey_b64, "the public key"));
  auto lines = lines_of(file);
  if (lines.size() != 2 || lines[0].rfind("untrusted comment:", 0) != 0)
    return fail("the public key is not a minisign public-key file");
  TOVENAL_TRY(raw, base64_decode(lines[1], "the public key line"));
  if (raw.size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || raw.compare(0, 2, "Ed") != 0)
    return fail("the public key is not an Ed25519 minisign key");
  PublicKey k;
  std::copy_n(raw.begin() + 2, kKeyIdBytes, k.id.begin());
  std::copy_n(raw.begin() + 2 + kKeyIdBytes, k.key.size(), k.key.begin());
  return k;
}

// The signature must hold at least crypto_sign_BYTES bytes, because libsodium gets no length for
// it; both callers check that first.
bool verified(std::string_view signature, std::string_view message, const PublicKey& k) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     k.key.data()) == 0;
}

}  // namespace

SignedData begin_signed_data(std::string_view signature_b64) {
  SignedData d;
  // A libsodium that cannot start is reported by the check; hashing needs none of its set-up.
  static_cast<void>(sodium_init() < 0);
  crypto_generichash_init(&d.hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  // The signature's algorithm decides what is kept; one that does not read is refused later.
  auto file = base64_decode(signature_b64, "the signature");
  // Errors are passed over here: an unreadable signature leaves `legacy` false, and
  // verify_signed_data decodes it again and reports the failure.
  if (file) {
    auto lines = lines_of(*file);
    if (lines.size() >= 2)
      if (auto raw = base64_decode(lines[1], "the signature line"); raw && raw->compare(0, 2, "Ed") == 0)
        d.legacy = true;
  }
  return d;
}

void add_signed_data(SignedData& d, std::string_view piece) {
  if (d.legacy) d.bytes.append(piece);
  else crypto_generichash_update(&d.hash, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

// Call it once per SignedData, after the last piece: finishing the hash uses up its state.
Result<void> verify_signed_data(SignedData& d, std::string_view pubkey_b64, std::string_view signature_b64) {
  if (sodium_init() < 0) return fail("The signature verification failed: libsodium could not start");
  TOVENAL_TRY(key, read_public_key(pubkey_b64));
  TOVENAL_TRY(file, base64_decode(signature_b64, "the signature"));
  auto lines = lines_of(file);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() != 4 || lines[0].rfind("untrusted comment:", 0) != 0 || lines[2].rfind(kTrusted, 0) != 0)
    return fail("The signature verification failed: not a minisign signature file");
  TOVENAL_TRY(raw, base64_decode(lines[1], "the signature line"));
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74. The fixed offsets below rely on
  // this check.
  if (raw.size() != 2 + kKeyIdBytes + crypto_sign_BYTES)
    return fail("The signature verification failed: the signature line has the wrong length");
  std::string_view algorithm = std::string_view(raw).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed")
    return fail("The signature verification failed: unknown signature algorithm");
  // The key id only tells which key was used and gives a clearer message; the proof is the
  // signature check below.
  if (std::memcmp(key.id.data(), raw.data() + 2, kKeyIdBytes) != 0)
    return fail("The signature verification failed: the signature was made with another key");
  std::string_view signature = std::string_view(raw).substr(2 + kKeyIdBytes);

  bool file_ok;
  // "ED" signs the 64-byte BLAKE2b hash, "Ed" the data itself. An algorithm that does not match
  // how the data was collected fails, for the needed hash or bytes were never gathered.
  if (algorithm == "ED" && !d.legacy) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&d.hash, hash, sizeof hash);
    file_ok = verified(signature, std::string_view(reinterpret_cast<const char*>(hash), sizeof hash), key);
  } else {
    file_ok = algorithm == "Ed" && d.legacy && verified(signature, d.bytes, key);
  }
  if (!file_ok) return fail("The signature verification failed");

  TOVENAL_TRY(global, base64_decode(lines[3], "the global signature"));
  if (global.size() != crypto_sign_BYTES) return fail("The signature verification failed: bad global signature");
  // The global signature covers the 64 raw signature bytes followed by the comment's text without
  // its "trusted comment: " prefix. This ties the comment to this one signature, so neither can be
  // exchanged alone.
  std::string signed_comment(signature);
  signed_comment += lines[2].substr(kTrusted.size());
  if (!verified(global, signed_comment, key))
    return fail("The signature verification failed: the trusted comment was changed");
  return {};
}

Result<void> verify_minisign(std::string_view data, std::string_view pubkey_b64, std::string_view signature_b64) {
  SignedData d = begin_signed_data(signature_b64);
  add_signed_data(d, data);
  return verify_signed_data(d, pubkey_b64, signature_b64);
}

}  // namespace tovenal_desktop_lib::updates
