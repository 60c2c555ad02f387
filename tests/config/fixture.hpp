#pragma once
// The asset table generated from tests/fixtures/webout when the tests are built.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/assets.hpp"

namespace tovenal_desktop_lib::config {
EmbeddedAssetSet fixture_asset_set();
}

namespace fixture {

inline std::filesystem::path dir() { return std::filesystem::path(TOVENAL_SOURCE_DIR) / "tests/fixtures/webout"; }

inline std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Hashes computed outside the generator (Python's hashlib) for texts of the fixture pages.
inline constexpr const char* kSearchRoute = "'sha256-3NJJ/Pmf1XHPCyPXAXMQkfKed7NrnU5Mww9KqECDkhE='";
inline constexpr const char* kSearchStep = "'sha256-gbscK36CysQ1CsoKidCGiqtNLNH5KICscYRNZyxbFYI='";
inline constexpr const char* kNotFound = "'sha256-VtYg0/yMKEqImtersuZuKj42YrGKzP7GeArUVCWs1Mg='";
inline constexpr const char* kRootInline = "'sha256-minUrlRsVABWjvaX39TifcIb264v7vEomZersHHqtmk='";
inline constexpr const char* kCopyScript = "'sha256-YWqwCt39FfZcUgodPAO6ae4GhtPp1YVBUdN9AGkOzlQ='";

}  // namespace fixture
