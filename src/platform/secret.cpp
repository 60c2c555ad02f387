/*
 * Wipes through libsodium, over a string's capacity, since earlier, longer text may linger past
 * its end.
 */
#include "platform/secret.hpp"

#include <sodium.h>

namespace tovenal_desktop_lib::platform {

void wipe_bytes(void* data, size_t size) {
  if (data && size) sodium_memzero(data, size);
}

void wipe(std::string& s) {
  wipe_bytes(s.data(), s.capacity());
  s.clear();
}

}  // namespace tovenal_desktop_lib::platform
