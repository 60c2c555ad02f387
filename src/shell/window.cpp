/*
 * Fails at once, before a plug-in or setup hook runs.
 */
#include "shell/app.hpp"

namespace tovenal_desktop_lib::shell {

Result<int> run_window(AppHandle, Builder&) { return fail("this build has no window front end; use --headless"); }

}  // namespace tovenal_desktop_lib::shell
