#pragma once
// The embedded web interface as start-up hands it to the configuration.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tovenal_desktop_lib::config {

struct EmbeddedAsset {
  std::string_view path;  // "/search/index.html"
  const uint8_t* data;    // Brotli-compressed contents
  size_t size;
};

struct PageScriptHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;  // "'sha256-...'"
};

struct EmbeddedAssetSet {
  std::span<const EmbeddedAsset> assets;
  std::span<const std::string_view> global_script_hashes;
  std::span<const PageScriptHashes> page_script_hashes;
};

// The set generated from the interface's static export when the program is built.
EmbeddedAssetSet embedded_asset_set();

}  // namespace tovenal_desktop_lib::config
