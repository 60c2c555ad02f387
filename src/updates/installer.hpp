#pragma once
// The verified installer on disk and its start.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tovenal_desktop_lib::updates {

// Our own folder for downloaded installers (mode 0700, owned by us): "updates" in the
// application's data folder, or in the private temporary folder when there is none.
Result<std::string> installer_folder(std::string_view identifier);
// Writes the bytes under our own file name in `folder`, executable by us alone; the path.
Result<std::string> write_installer(const std::string& folder, std::string_view bytes);
// Starts it with "--passive", no shell, in a session of its own, with only /dev/null as its
// standard streams. Succeeds only once the program really runs.
Result<pid_t> start_installer(const std::string& path);

}  // namespace tovenal_desktop_lib::updates
