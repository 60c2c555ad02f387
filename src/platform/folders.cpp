#include "platform/folders.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace tovenal_desktop_lib::platform {

Result<std::string> local_data_dir() {
  const char* dir = g_get_user_data_dir();
  if (!dir || !*dir || dir[0] != '/') return fail("no local application data folder");
  return std::string(dir);
}

std::string private_temp_dir() {
  std::string base = g_get_tmp_dir();
  std::string dir = base + "/tovenal-" + std::to_string(getuid());
  mkdir(dir.c_str(), 0700);
  struct stat st {};
  // Someone else's folder (or a link planted under our name) is never used.
  if (lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
    chmod(dir.c_str(), 0700);
    return dir;
  }
  char tmpl[4096];
  snprintf(tmpl, sizeof tmpl, "%s/tovenal-XXXXXX", base.c_str());
  if (mkdtemp(tmpl)) return tmpl;
  return dir;
}

namespace {
std::string without_trailing_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}
}  // namespace

Result<std::string> downloads_dir() {
  const char* home = g_get_home_dir();
  std::string home_dir = home ? without_trailing_slashes(home) : "";
  // A Downloads entry that names the home folder itself means "not set" in user-dirs.
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir && dir[0] == '/') {
    std::string d = without_trailing_slashes(dir);
    if (d != home_dir) return d;
  }
  if (home_dir.empty() || home_dir[0] != '/') return fail("unknown path");
  return (home_dir == "/" ? "" : home_dir) + "/Downloads";
}

}  // namespace tovenal_desktop_lib::platform
