/*
 * Turns sixteen random bytes from libsodium into UUID text.
 */
#include "platform/uuid.hpp"

#include <sodium.h>

#include <cstdlib>

namespace tovenal_desktop_lib::platform {

std::string random_uuid_v4() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();  // no random source at all: nothing sensible to hand out
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  // The masks leave 122 random bits: byte 6 becomes 4x, and byte 8 falls in 80 to bf.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static const char hex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens precede these bytes, giving groups of 8-4-4-4-12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[b[i] >> 4];
    s += hex[b[i] & 15];
  }
  return s;
}

}  // namespace tovenal_desktop_lib::platform
