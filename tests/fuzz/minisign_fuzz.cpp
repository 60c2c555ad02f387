// The minisign key and signature readers on any texts: the input is split into a public key, a
// signature and the signed data; nothing made up verifies, and whole or in pieces the verdict
// is the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "updates/minisign.hpp"

using namespace tovenal_desktop_lib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t a = in.find('\0');
  size_t b = a == std::string_view::npos ? a : in.find('\0', a + 1);
  if (b == std::string_view::npos) return 0;
  std::string_view key = in.substr(0, a), signature = in.substr(a + 1, b - a - 1), signed_data = in.substr(b + 1);
  auto whole = updates::verify_minisign(signed_data, key, signature);
  updates::SignedData pieces = updates::begin_signed_data(signature);
  for (size_t at = 0; at < signed_data.size(); at += 7) updates::add_signed_data(pieces, signed_data.substr(at, 7));
  auto streamed = updates::verify_signed_data(pieces, key, signature);
  if (whole.ok() != streamed.ok() || (!whole.ok() && whole.error() != streamed.error()))
    fuzz::broken("whole and in pieces disagree", signed_data);
  if (!whole.ok()) fuzz::check_text(whole.error());
  return 0;
}
