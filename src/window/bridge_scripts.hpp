#pragma once
// The scripts the window injects at document start into the top frame of our own origin.
#include <string>

namespace tovenal_desktop_lib::shell {

// The page's world: defines window.__TOVENAL__ = { invoke, listen }.
std::string page_bridge_script();
// The isolated world that alone sees the host's message handler: relays calls and replies,
// delivers batches of events, and (when asked) hands clicked external links to the URL opener.
std::string isolated_bridge_script(const std::string& handler_name, bool intercept_links);

}  // namespace tovenal_desktop_lib::shell
