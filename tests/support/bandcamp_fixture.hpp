#pragma once
// The sample Bandcamp pages under tests/fixtures/bandcamp.
#include <fstream>
#include <sstream>
#include <string>

namespace tovenal_desktop_lib::test_support {

inline std::string bandcamp_fixture(const std::string& name) {
  std::ifstream in(std::string(TOVENAL_SOURCE_DIR) + "/tests/fixtures/bandcamp/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tovenal_desktop_lib::test_support
