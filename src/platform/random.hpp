#pragma once
// Uniform whole numbers for jittered pauses.
#include <cstdint>

namespace tovenal_desktop_lib::platform {

// A number from lo to hi, both included (lo <= hi).
uint32_t random_between(uint32_t lo, uint32_t hi);

}  // namespace tovenal_desktop_lib::platform
