#pragma once
// Known folders, following the XDG conventions.
#include <string>

#include "platform/result.hpp"

namespace tovenal_desktop_lib::platform {

// The per-user local application data folder ($XDG_DATA_HOME or ~/.local/share).
Result<std::string> local_data_dir();
// A private per-user folder under the system temporary folder (mode 0700, owned by us).
std::string private_temp_dir();
// The user's Downloads folder, with ~/Downloads as the fallback.
Result<std::string> downloads_dir();

}  // namespace tovenal_desktop_lib::platform
