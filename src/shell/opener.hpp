#pragma once
// The URL opener plug-in: opens addresses with the system's default handler through GIO, never
// through a command line, and only those its scope allows.
#include <functional>
#include <string>

#include "shell/app.hpp"

namespace tovenal_desktop_lib::shell {

using UrlLauncher = std::function<Result<void>(const std::string& url)>;

// The plug-in's managed value.
struct UrlOpener {
  bool intercept_links = false;  // the window hands clicked external links to the opener
  UrlLauncher launch;
};

// g_app_info_launch_default_for_uri.
Result<void> launch_with_default_handler(const std::string& url);

Plugin url_opener_plugin(bool intercept_links, UrlLauncher launch = launch_with_default_handler);

// Opens `url` for the interface when the opener's scope allows it.
Result<void> open_url_for_interface(const AppHandle& app, const std::string& url);

}  // namespace tovenal_desktop_lib::shell
