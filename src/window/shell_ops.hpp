#pragma once
// The shell's own operations as scripts of the interface call them ("shell:window.title"), each
// served only when the access table grants it to the calling window and origin.
#include <string_view>

#include "config/permissions.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib::shell {

inline constexpr std::string_view kShellOperationPrefix = "shell:";

void call_shell_operation(const AppHandle& app, std::string_view operation, std::string_view window_label,
                          config::CallerOrigin origin, const json& args, const Reply& reply);

}  // namespace tovenal_desktop_lib::shell
