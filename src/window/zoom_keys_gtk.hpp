#pragma once
// Page zoom by keyboard, as windows of web content do it: Ctrl with plus (or = or the keypad's
// plus) and Ctrl with minus step through the usual levels, Ctrl+0 goes back to 100 %. The level
// holds for the rest of the run, across navigations and a new web process after a crash.
#include <webkit2/webkit2.h>

namespace tovenal_desktop_lib::shell {

void connect_zoom_keys(WebKitWebView* view);

}  // namespace tovenal_desktop_lib::shell
