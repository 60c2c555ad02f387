#include "platform/random.hpp"

#include <sodium.h>

#include <cstdlib>

namespace tovenal_desktop_lib::platform {

uint32_t random_between(uint32_t lo, uint32_t hi) {
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();  // no random source at all: nothing sensible to hand out
  return lo + randombytes_uniform(hi - lo + 1);
}

}  // namespace tovenal_desktop_lib::platform
