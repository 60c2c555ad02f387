#pragma once
// Our own scheme, serving the embedded interface with its content security policy.
#include <webkit2/webkit2.h>

#include "config/app_config.hpp"

namespace tovenal_desktop_lib::shell {

// `app` is read on every request: it must outlive `web_context`.
void serve_assets(WebKitWebContext* web_context, const config::AppContext& app);

}  // namespace tovenal_desktop_lib::shell
