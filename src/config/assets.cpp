#include "config/assets.hpp"

namespace tovenal_desktop_lib::config {

// Replaced by the table generated from the interface's static export.
EmbeddedAssetSet embedded_asset_set() { return {}; }

}  // namespace tovenal_desktop_lib::config
