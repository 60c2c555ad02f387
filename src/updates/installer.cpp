/*
 * Stores a downloaded installer in a private folder and starts it as a detached process. The file
 * is opened under a partial name, filled piece by piece, then flushed, made executable and
 * renamed; the InstallerFile's destructor removes whatever was not kept. Keeping must come before
 * starting, because Linux refuses to execute a file that is still open for writing.
 */
#include "updates/installer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/folders.hpp"

// Declared outside the namespace so that it names the C library's own variable.
extern char** environ;

namespace tovenal_desktop_lib::updates {
namespace {

constexpr const char* kInstallerName = "tovenal-installer";

std::string errno_text(int e) { return std::strerror(e); }

// Creates one level only, so the parent must exist. An existing entry is accepted if it is a
// directory of this user; lstat does not follow links, so a symbolic link in its place is refused.
// Looser or narrower permissions are set back to 0700.
Result<void> own_private_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("No se pudo crear la carpeta de actualizaciones " + path + ": " + errno_text(errno));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return fail("La carpeta de actualizaciones " + path + " no es una carpeta propia");
  if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
    return fail("No se pudo proteger la carpeta de actualizaciones " + path + ": " + errno_text(errno));
  return {};
}

}  // namespace

Result<std::string> installer_folder(std::string_view identifier) {
  std::string base;
  if (auto dir = platform::local_data_dir()) {
    base = *dir + "/" + std::string(identifier);
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    // Without a usable data folder the temporary one serves instead; a refusal of "updates" itself
    // is returned, with no second try elsewhere.
    if (ec) base.clear();
  }
  if (base.empty()) base = platform::private_temp_dir();
  std::string folder = base + "/updates";
  TOVENAL_CHECK(own_private_folder(folder));
  return folder;
}

InstallerFile::~InstallerFile() {
  if (fd >= 0) ::close(fd);
  if (!partial.empty()) ::unlink(partial.c_str());
}

Result<std::unique_ptr<InstallerFile>> open_installer_file(const std::string& folder) {
  auto f = std::make_unique<InstallerFile>();
  f->path = folder + "/" + kInstallerName;
  // A partial file left by an interrupted run is removed first, since O_EXCL fails on any existing
  // name.
  std::string partial = f->path + ".partial";
  ::unlink(partial.c_str());
  // Readable by us alone until it is verified; executable only then.
  f->fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (f->fd < 0) return fail("No se pudo guardar el instalador: " + errno_text(errno));
  // Recorded only once the open has succeeded, so the destructor never unlinks a file that this
  // call did not create.
  f->partial = std::move(partial);
  return f;
}

Result<void> write_installer_piece(InstallerFile& f, std::string_view bytes) {
  size_t done = 0;
  // write may take fewer bytes than asked, or be interrupted by a signal before taking any; both
  // cases go round again from `done`.
  while (done < bytes.size()) {
    ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("No se pudo guardar el instalador: " + errno_text(errno));
    done += static_cast<size_t>(n);
  }
  return {};
}

Result<std::string> keep_installer_file(InstallerFile& f) {
  bool ok = ::fsync(f.fd) == 0;
  // close stands before `&& ok` so that it runs even when fsync failed. The descriptor is then
  // forgotten whatever the result, or the destructor would close that number a second time.
  ok = ::close(f.fd) == 0 && ok;
  f.fd = -1;
  // A rename replaces even an installer that still runs from an earlier update.
  if (!ok || ::chmod(f.partial.c_str(), 0700) != 0 || ::rename(f.partial.c_str(), f.path.c_str()) != 0)
    return fail("No se pudo guardar el instalador: " + errno_text(errno));
  // Disarms the destructor; on the failure path above the name stays set and the partial file is
  // removed.
  f.partial.clear();
  return f.path;
}

Result<pid_t> start_installer(const std::string& path) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The action of these two signals cannot be changed, so they stay out of the set to reset.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  // Blocked and ignored signals survive an exec; the installer starts with none blocked and
  // default actions instead of this program's.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  // File actions run in the order added: the three streams are opened first, then every descriptor
  // from 3 up is closed in the child.
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  std::string program = path, passive = "--passive";
  char* argv[] = {program.data(), passive.data(), nullptr};
  pid_t pid = -1;
  // Not posix_spawnp: the path is ours, and no shell or search path takes part.
  int rc = ::posix_spawn(&pid, path.c_str(), &files, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number rather than setting errno.
  if (rc != 0) return fail("No se pudo iniciar el instalador: " + errno_text(rc));
  return pid;
}

}  // namespace tovenal_desktop_lib::updates
