#pragma once
// The window front end: GTK 3 and WebKitGTK 4.1, the window "main" showing the embedded
// interface. Only the program's start-up and the window's own tests link it.
#include "shell/app.hpp"

namespace tovenal_desktop_lib::shell {

// Lets a WebDriver session drive the window; only the end-to-end tests ask for it.
void allow_window_automation();
// Takes GTK's own options (--display and the rest) out of the command line, for the window to
// use once it opens; opens no display.
void take_toolkit_options(int* argc, char*** argv);
// For tests of the window only: ends its web process the way a crash would.
void end_web_process_for_tests();

// A FrontEndMain: runs the GTK loop until the window is closed.
Result<int> run_window(AppHandle app, Builder& builder);

}  // namespace tovenal_desktop_lib::shell
