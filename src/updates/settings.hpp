#pragma once
// What both update commands share: the settings with their run-time overrides, the trimming
// rule, the numeric version order and the platform key of this build.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/outside_settings.hpp"

namespace tovenal_desktop_lib::updates {

// The manifest's platform entry that this build installs from.
inline constexpr const char* kUpdaterPlatform = "linux-x86_64";
inline constexpr const char* kPubkeyVariable = "TOVENAL_UPDATER_PUBKEY";
inline constexpr const char* kEndpointsVariable = "TOVENAL_UPDATER_ENDPOINTS";

struct UpdaterSettings {
  std::string pubkey;                  // base64 of a minisign public-key file, unchecked here
  std::vector<std::string> endpoints;  // absolute addresses, serialized, in text order
};

// Worked out afresh on every call from the variables as `variable` finds them (the process
// environment unless given); none when an endpoint piece is not an absolute address.
std::optional<UpdaterSettings> updater_config(const config::VariableLookup& variable = std::getenv);
// The same from given variable values (none: unset or not UTF-8).
std::optional<UpdaterSettings> updater_config_from(std::optional<std::string> pubkey_var,
                                                   std::optional<std::string> endpoints_var);

// Without leading and trailing Unicode white space; none when nothing is left.
std::optional<std::string> non_empty_trimmed(std::optional<std::string> value);

enum class Order { Less, Equal, Greater };
// Dot-separated parts compared as signed 64-bit numbers; unreadable or missing parts are 0.
Order compare_versions(std::string_view left, std::string_view right);

}  // namespace tovenal_desktop_lib::updates
