#pragma once
// The headless front end: one JSON call per line on standard input, one compact JSON line per
// reply or event on standard output. It links no window toolkit.
#include "shell/app.hpp"

namespace tovenal_desktop_lib::shell {

// A FrontEndMain: reads calls until standard input ends, then waits for the running tasks;
// SIGTERM or SIGINT, before or after that end, ends the input and the wait at once.
Result<int> run_headless(AppHandle app, Builder& builder);

}  // namespace tovenal_desktop_lib::shell
