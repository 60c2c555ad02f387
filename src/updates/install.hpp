#pragma once
// The installation: the updater's offer, downloaded, verified and started.
#include <sys/types.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "config/app_config.hpp"
#include "config/outside_settings.hpp"
#include "platform/result.hpp"

namespace tovenal_desktop_lib::updates {

// Succeeds with the installer's process id once it runs; the caller then ends the program.
// Nothing is started unless the signature holds, and a second call while one is under way is
// refused instead of downloading again. The endpoints and the key come from the variables as
// `variable` finds them at this call; `ca_file` is trusted on every request, and `cancel` ends
// them (a download cut short leaves no file).
Result<pid_t> install_app_update(const config::AppContext& context, const std::string& ca_file,
                                 const std::atomic<bool>* cancel = nullptr,
                                 const config::VariableLookup& variable = std::getenv);

}  // namespace tovenal_desktop_lib::updates
