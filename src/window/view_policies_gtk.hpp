#pragma once
// What the web view may do: navigate within our own origin only, download nothing, open no
// window, be granted no permission.
#include <webkit2/webkit2.h>

namespace tovenal_desktop_lib::shell {

void connect_view_policies(WebKitWebView* view);

}  // namespace tovenal_desktop_lib::shell
