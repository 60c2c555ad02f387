#include <gtest/gtest.h>

#include "window/bridge_scripts.hpp"

using namespace tovenal_desktop_lib::shell;

// The scripts run only in the top frame of our own origin, and the page's world never names
// the host's message handler.
TEST(BridgeScripts, BothWorldsCheckTheOriginAndOnlyTheIsolatedOneNamesTheHandler) {
  std::string page = page_bridge_script();
  std::string isolated = isolated_bridge_script("tovenal", true);
  for (const auto& s : {page, isolated}) {
    EXPECT_NE(s.find("location.protocol === 'tovenal:' && location.host === 'localhost' && window.top === window"),
              std::string::npos);
    EXPECT_EQ(s.find('%'), std::string::npos) << "unfilled placeholder";
  }
  EXPECT_EQ(page.find("messageHandlers"), std::string::npos);
  EXPECT_NE(isolated.find("messageHandlers['tovenal']"), std::string::npos);
  EXPECT_NE(page.find("__TOVENAL__"), std::string::npos);
}
