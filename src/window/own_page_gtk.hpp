#pragma once
// Where the interface comes from, for the window, its policies and the event delivery: the
// origin of our own scheme, and the isolated world in which only our bridge script runs.
#include <webkit2/webkit2.h>

#include <string_view>

namespace tovenal_desktop_lib::shell {

inline constexpr const char* kScheme = "tovenal";
inline constexpr std::string_view kOrigin = "tovenal://localhost";
inline constexpr const char* kBridgeWorld = "tovenal-bridge";

inline bool is_own_url(std::string_view uri) {
  return uri == kOrigin || (uri.starts_with(kOrigin) && uri.size() > kOrigin.size() && uri[kOrigin.size()] == '/');
}

inline bool own_page_shown(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri && is_own_url(uri);
}

}  // namespace tovenal_desktop_lib::shell
