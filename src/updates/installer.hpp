#pragma once
// The verified installer on disk and its start.
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tovenal_desktop_lib::updates {

// Our own folder for downloaded installers (mode 0700, owned by us): "updates" in the
// application's data folder, or in the private temporary folder when there is none.
Result<std::string> installer_folder(std::string_view identifier);
// The installer while it arrives: our own file name in `folder`, with ".partial" until it is
// kept; dropping it unkept removes the file.
struct InstallerFile {
  int fd = -1;
  std::string partial;  // empty once kept
  std::string path;
  InstallerFile() = default;
  InstallerFile(const InstallerFile&) = delete;
  InstallerFile& operator=(const InstallerFile&) = delete;
  ~InstallerFile();
};
Result<std::unique_ptr<InstallerFile>> open_installer_file(const std::string& folder);
Result<void> write_installer_piece(InstallerFile& f, std::string_view bytes);
// Makes it executable by us alone under its final name; the path.
Result<std::string> keep_installer_file(InstallerFile& f);
// Starts it with "--passive", no shell, in a session of its own, with only /dev/null as its
// standard streams. Succeeds only once the program really runs.
Result<pid_t> start_installer(const std::string& path);

}  // namespace tovenal_desktop_lib::updates
