/*
 * Puts text into a folder as a complete file or not at all. The name is checked, the folder is
 * opened or created, a temporary file beside the target is filled and synced, and a rename gives
 * it the final name. From the opening on, the file operations go through one directory descriptor,
 * so they stay in the same folder even if its path is changed meanwhile. Failures come back as
 * message text, and those after the temporary file exists also try to remove it.
 */
#include "app/csv_export.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/credentials.hpp"
#include "platform/folders.hpp"

namespace tovenal_desktop_lib {
namespace {

constexpr const char* kBadName =
    "El nombre de archivo no es valido: usa un nombre simple, sin carpetas, dos puntos ni caracteres de control.";

// Takes the number instead of reading errno, so a caller can keep it across cleanup calls that
// overwrite errno. An `e` of 13 ends the text with "(os error 13)".
std::string os_error(int e) { return std::system_category().message(e) + " (os error " + std::to_string(e) + ")"; }

// Closes its descriptor at the end of the scope; -1 means there is nothing to close. It must not
// be copied, or both copies would close the same number.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

std::string temp_name() {
  // A repeated call is harmless: libsodium answers 1 when it is already set up, and only a
  // negative result means failure.
  if (sodium_init() < 0) std::abort();
  unsigned char b[8];
  randombytes_buf(b, sizeof b);
  // 8 random bytes make 16 hex digits, and the 17th place holds the terminating NUL.
  char hex[2 * sizeof b + 1];
  sodium_bin2hex(hex, sizeof hex, b, sizeof b);
  return std::string(".tovenal-") + hex + ".part";
}

std::string display_text(const std::string& path) {
  gchar* valid = g_utf8_make_valid(path.c_str(), static_cast<gssize>(path.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

// The folder the descriptor really names, links resolved: the file lands there, so the reply
// says so.
std::string resolved_folder(int dir_fd, const std::string& folder) {
  std::string link = "/proc/self/fd/" + std::to_string(dir_fd);
  char buf[PATH_MAX];
  ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  // readlink adds no NUL and cuts a long path silently, so a result that fills the buffer may be
  // incomplete and falls through to realpath.
  if (n > 0 && static_cast<size_t>(n) < sizeof buf && buf[0] == '/') return std::string(buf, static_cast<size_t>(n));
  char* real = realpath(folder.c_str(), nullptr);
  if (!real) return folder;
  std::string out = real;
  std::free(real);
  return out;
}

std::string unusable_folder(const std::string& folder, std::string_view why) {
  return "No se puede usar la carpeta de descargas " + display_text(folder) + ": " + std::string(why);
}

// The folder, created when it is missing; a link to nothing or a file in its place is told
// plainly rather than as the error of the mkdir that follows.
Result<int> open_folder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) return fd;
  int e = errno;
  struct stat st {};
  // open follows the link and reports ENOENT, while lstat looks at the link itself; together they
  // reveal a dangling link.
  if (e == ENOENT && lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return fail(unusable_folder(folder, "es un enlace a una carpeta que no existe"));
  // Creates the last folder of the path only; a missing parent still fails with ENOENT.
  if (e == ENOENT && mkdir(folder.c_str(), 0755) == 0) {
    fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return fd;
  }
  // errno now belongs to the mkdir or the second open, whichever failed, and tells more than the
  // first ENOENT.
  if (e == ENOENT) e = errno;
  if (e == ENOTDIR) return fail(unusable_folder(folder, "no es una carpeta (" + os_error(e) + ")"));
  return fail(unusable_folder(folder, os_error(e)));
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (!platform::utf16_length(name)) return false;
  // Going byte by byte is enough: in UTF-8 a byte below 0x80 is never part of a longer character.
  // "a/b.csv" is refused; a name with C2 85 (U+0085) is refused too, while C2 A9 (U+00A9) passes.
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return false;
    // U+0080..U+009F, the C1 controls.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F) return false;
  }
  return true;
}

Result<std::string> write_file_replacing(const std::string& folder, std::string_view content,
                                         std::string_view filename) {
  if (!is_plain_file_name(filename)) return fail(kBadName);
  std::string name(filename);
  TOVENAL_TRY(dir_fd, open_folder(folder));
  Fd dir{dir_fd};

  // The new text goes to a fresh file beside the target and replaces it by rename only once it
  // is complete, so a failed write leaves the old file whole and a link of that name is
  // replaced, never followed.
  std::string temp;
  Fd file;
  // Only a name that is already taken leads to another attempt; other errors end the call at once.
  for (int attempt = 0; attempt < 8 && file.fd < 0; ++attempt) {
    temp = temp_name();
    file.fd = openat(dir.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file.fd < 0 && errno != EEXIST) return fail(os_error(errno));
  }
  if (file.fd < 0) return fail(os_error(EEXIST));
  // Callers build the message before this runs, because close and unlinkat may change errno.
  auto abandon = [&](std::string message) -> Result<std::string> {
    close(file.fd);
    file.fd = -1;
    unlinkat(dir.fd, temp.c_str(), 0);
    return fail(std::move(message));
  };

  size_t done = 0;
  // A write may take only part: after 4 of 10 bytes the next call starts at offset 4 with 6 left.
  // Empty content skips the loop and gives an empty file.
  while (done < content.size()) {
    ssize_t n = write(file.fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return abandon(os_error(errno));
    if (n == 0) return abandon("failed to write whole buffer");
    done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file. EINVAL means that this kind of file cannot be synced, which is tolerated.
  if (fsync(file.fd) != 0 && errno != EINVAL) return abandon(os_error(errno));
  int closed = close(file.fd);
  // Cleared at once, so the destructor cannot close a number that has since been given to another
  // file.
  file.fd = -1;
  if (closed != 0 && errno != EINTR) {
    int e = errno;
    unlinkat(dir.fd, temp.c_str(), 0);
    return fail(os_error(e));
  }
  if (renameat(dir.fd, temp.c_str(), dir.fd, name.c_str()) != 0) {
    int e = errno;
    unlinkat(dir.fd, temp.c_str(), 0);
    return fail(os_error(e));
  }
  (void)fsync(dir.fd);
  return display_text(resolved_folder(dir.fd, folder)) + "/" + name;
}

Result<std::string> save_csv_to_downloads(const shell::AppHandle& app, const std::string& content,
                                          const std::string& filename) {
  // Checked here as well, so a bad name is reported before the Downloads folder is looked up.
  if (!is_plain_file_name(filename)) return fail(kBadName);
  auto folder = platform::downloads_dir();
  if (!folder) return fail("unknown path");
  return write_file_replacing(*folder, content, filename);
}

}  // namespace tovenal_desktop_lib
