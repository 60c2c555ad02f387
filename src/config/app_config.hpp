#pragma once
// The application configuration, fixed at build time.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/assets.hpp"
#include "config/permissions.hpp"
#include "platform/result.hpp"
#include "records/json.hpp"

namespace tovenal_desktop_lib::config {

inline constexpr const char* kProductName = "Tovenal";
inline constexpr const char* kVersion = "0.1.16";
inline constexpr const char* kIdentifier = "com.tovenal.desktop";
// The Discogs web API; TOVENAL_DISCOGS_API_URL replaces it for tests and self-hosting.
inline constexpr const char* kDiscogsApiUrl = "https://api.discogs.com";
// The product's web site; it ends the user agent of the release lookups.
inline constexpr const char* kProductWebsite = "https://tovenal.com";
inline constexpr const char* kUpdaterEndpoint = "https://tovenal.com/updates/latest.json";
// A minisign public-key file (comment line and key line), base64.
inline constexpr const char* kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDRGNzE4QjY5RUE1MjdBRkYKUldUL2VsTHFhWXR4VDl4RWZ1M0xHRzhL"
    "NHpqUVRMbWZ3b2F0ZE5YRkRQRVJ4M2t5UnJZM0pFT3IK";

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
  std::string text() const;
};
Result<SemVer> parse_semver(std::string_view s);

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = kProductName;
  int width = 1440, height = 960;
  int min_width = 1200, min_height = 760;
  bool create = true, visible = true, focus = true, resizable = true, maximizable = true, minimizable = true,
       closable = true, decorations = true, center = false, fullscreen = false, maximized = false,
       always_on_top = false;
};

struct AppContext {
  std::string product_name;
  std::string version_text;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string csp_production;
  json plugins;
  std::array<uint8_t, 1024> default_icon{};
  EmbeddedAssetSet assets;
  PermissionCatalogue permissions;
  AccessTable access;
};

std::string production_csp();
std::string development_csp();
std::array<uint8_t, 1024> default_window_icon();

Result<AppContext> build_app_context(EmbeddedAssetSet assets);
// The body of the start-up thread; stored in `out` so the waiting thread can take it.
void run_app_context_builder(EmbeddedAssetSet assets, Result<AppContext>* out);

}  // namespace tovenal_desktop_lib::config
