#include "platform/end_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tovenal_desktop_lib::platform {
namespace {

int pipe_fds[2] = {-1, -1};

// Only what is safe in a signal handler: one byte into a pipe that is never drained, so the
// read end stays readable; a full pipe already says what this byte would.
void on_end_signal(int) {
  int saved = errno;
  [[maybe_unused]] ssize_t n = ::write(pipe_fds[1], "x", 1);
  errno = saved;
}

int install() {
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction sa {};
  sa.sa_handler = on_end_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(SIGTERM, &sa, nullptr) != 0 || sigaction(SIGINT, &sa, nullptr) != 0) return -1;
  return pipe_fds[0];
}

}  // namespace

int end_signal_fd() {
  static const int fd = install();
  return fd;
}

}  // namespace tovenal_desktop_lib::platform
