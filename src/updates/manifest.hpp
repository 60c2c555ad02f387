#pragma once
// "latest.json" as the application reads it, and the installer's address it names.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tovenal_desktop_lib::updates {

struct UpdaterManifestPlatform {
  std::optional<std::string> url;
  std::optional<std::string> signature;  // the updater's: base64 of a .minisig file, when a text
};

// A manifest's body is read only up to this size: it names a release, it does not carry one.
inline constexpr size_t kMaxManifestBytes = 1u << 20;
// Real manifests list a handful; more is refused rather than kept.
inline constexpr size_t kMaxManifestPlatforms = 256;

struct UpdaterManifest {
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<bool> required;
  std::optional<std::string> minimum_version;
  std::optional<std::string> download_path;
  std::optional<std::map<std::string, UpdaterManifestPlatform>> platforms;
};

// One JSON value (an object, or an array in declared order); repeated declared keys, wrong types
// and trailing text are refused, and values under undeclared keys are skipped unread.
Result<UpdaterManifest> read_updater_manifest(std::string_view body);

// The installer's absolute address: this platform's "url", else "download_path", resolved
// against the manifest's own address.
std::optional<std::string> manifest_download_url(std::string_view manifest_url, const UpdaterManifest& m);

}  // namespace tovenal_desktop_lib::updates
