#pragma once
#include "platform/result.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib {

// Start-up: assembles the shell, builds the context on its own thread, runs `front_end` until
// the end. Returns the process exit status.
int run(shell::FrontEndMain front_end);
Result<void> setup_app(shell::AppHandle& app);
// Start-up's check of the updater settings in the configuration, which every update command
// starts its updater from.
Result<void> check_updater_settings(const shell::AppHandle& app);

}  // namespace tovenal_desktop_lib
