#pragma once
#include "platform/result.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib {

// Start-up: assembles the shell, builds the context on its own thread, runs `front_end` until
// the end. Returns the process exit status.
int run(shell::FrontEndMain front_end);
Result<void> setup_app(shell::AppHandle& app);
// The updater plug-in of the shell: checks its settings from the configuration.
shell::Plugin updater_plugin();

}  // namespace tovenal_desktop_lib
