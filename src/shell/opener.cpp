/*
 * Lets the interface open an address outside the application: the plug-in places a launcher in
 * managed state at start-up, and a request finds it there, passes the configured access check and
 * only then launches.
 */
#include "shell/opener.hpp"

#include <gio/gio.h>

#include "config/app_config.hpp"

namespace tovenal_desktop_lib::shell {

Result<void> launch_with_default_handler(const std::string& url) {
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) return {};
  // Copied before g_clear_error frees the message it points to.
  std::string why = err ? err->message : "unknown error";
  g_clear_error(&err);
  return fail("cannot open " + url + ": " + why);
}

Plugin url_opener_plugin(bool intercept_links, UrlLauncher launch) {
  return {"opener", [intercept_links, launch = std::move(launch)](AppHandle& app) -> Result<void> {
            (void)app.manage(std::make_shared<UrlOpener>(UrlOpener{intercept_links, launch}));
            return {};
          }};
}

Result<void> open_url_for_interface(const AppHandle& app, const std::string& url) {
  auto opener = app.state<UrlOpener>();
  // Without the plug-in nothing is managed; calling an empty launcher would throw.
  if (!opener || !opener->launch) return fail("the URL opener is not available");
  if (!config::opener_url_allowed(app.context().access, url))
    return fail("the URL opener does not open " + url + ": only http, https, mailto and tel addresses are allowed");
  return opener->launch(url);
}

}  // namespace tovenal_desktop_lib::shell
