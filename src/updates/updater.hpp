#pragma once
// The updater: reads the release of this platform from the endpoints, downloads its installer
// over https and checks its minisign signature. It knows nothing of the mandatory-update rule.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "net/http_client.hpp"
#include "platform/result.hpp"
#include "updates/manifest.hpp"

namespace tovenal_desktop_lib::updates {

// An installable release for this platform, newer than the running version.
struct Update {
  std::string version;
  std::string current_version;
  std::string target;
  std::string download_url;
  std::string signature;  // base64 of the installer's .minisig file
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // "2024-01-02 3:04:05.0 +00:00:00"
};

struct UpdaterBuilder {
  std::string current_version;
  std::string pubkey;
  std::vector<std::string> endpoints;
  std::string ca_file;  // trusted on its requests besides the system's (empty: none)
  const std::atomic<bool>* cancel = nullptr;  // ends its requests once set (none: never)
};

struct Updater {
  std::string current_version;
  std::string pubkey;
  std::vector<std::string> endpoints;
  std::string ca_file;
  const std::atomic<bool>* cancel = nullptr;
};

// The manifest's client: 20 seconds per whole request, https only, no headers of our own;
// `ca_file` and `cancel` as in net::HttpClientOptions.
Result<net::HttpClient> updater_http_client(const std::string& ca_file, const std::atomic<bool>* cancel = nullptr);
// Starts from the updater section of the configuration.
Result<UpdaterBuilder> updater_builder(const config::AppContext& context);
// Refuses any endpoint that is not an https address; nothing is fetched then.
Result<void> set_endpoints(UpdaterBuilder& builder, std::vector<std::string> endpoints);
Result<Updater> build_updater(UpdaterBuilder builder);
// None when the release is not newer (by semantic-version order) or has no entry for this
// platform. A newer release whose installer address is not https is refused.
Result<std::optional<Update>> check_for_update(const Updater& updater);
// The same from a manifest already fetched from one of the endpoints, with no request.
Result<std::optional<Update>> update_in_manifest(const Updater& updater, const UpdaterManifest& manifest);
// Streams the installer into its file in `folder` and checks it against the signature with the
// updater's key as it arrives; the path of the verified file. A failed download leaves no file.
Result<std::string> download_verified(const Updater& updater, const Update& update, const std::string& folder);

// Semantic-version order; false when either text is not a semantic version.
bool semver_newer(std::string_view candidate, std::string_view current);
// An RFC 3339 date-time in the display form above; none when it does not read.
std::optional<std::string> display_date_time(std::string_view rfc3339);

}  // namespace tovenal_desktop_lib::updates
