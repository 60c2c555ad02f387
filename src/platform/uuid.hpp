#pragma once
// Random identifiers (saved searches, the device id).
#include <string>

namespace tovenal_desktop_lib::platform {

// A random version-4 UUID: 36 lowercase characters with hyphens, from the system's CSPRNG.
std::string random_uuid_v4();

}  // namespace tovenal_desktop_lib::platform
