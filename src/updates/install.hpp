#pragma once
// The installation: the updater's offer, downloaded, verified and started.
#include <sys/types.h>

#include "config/app_config.hpp"
#include "platform/result.hpp"

namespace tovenal_desktop_lib::updates {

// Succeeds with the installer's process id once it runs; the caller then ends the program.
// Nothing is started unless the signature holds, and a second call while one is under way is
// refused instead of downloading again.
Result<pid_t> install_app_update(const config::AppContext& context);

}  // namespace tovenal_desktop_lib::updates
