#pragma once
// The update check: the manifest's own mandatory-update fields, the updater's offer, and one
// reply with a sentence for the user.
#include <atomic>
#include <optional>
#include <string>

#include "config/app_config.hpp"
#include "platform/result.hpp"

namespace tovenal_desktop_lib::updates {

struct UpdateCheckResult {
  bool configured = false;
  bool available = false;
  bool required = false;
  std::string currentVersion;
  std::optional<std::string> version;
  std::optional<std::string> minimumVersion;
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;
  std::optional<std::string> downloadUrl;
  std::optional<std::string> target;
  std::optional<std::string> manifestUrl;
  std::optional<std::string> diagnostic;
  std::optional<std::string> message;
};

// Compact JSON, keys in declared order, absent values as null.
Result<std::string> write_update_check_result(const UpdateCheckResult& r);
UpdateCheckResult unconfigured_update_status(const config::AppContext& context);

// The reply's JSON text, or the message of the failure. The endpoints and the key come from
// the environment at each call; `ca_file` is trusted on every request, and `cancel` ends them.
Result<std::string> check_app_update(const config::AppContext& context, const std::string& ca_file,
                                     const std::atomic<bool>* cancel = nullptr);

}  // namespace tovenal_desktop_lib::updates
