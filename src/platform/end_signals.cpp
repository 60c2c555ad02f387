#include "platform/end_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tovenal_desktop_lib::platform {
namespace {

int pipe_fds[2] = {-1, -1};
std::atomic<int> signals_seen{0};

// Only what is safe in a signal handler: one byte into a pipe that is never drained, so the
// read end stays readable; a full pipe already says what this byte would. A second signal
// means whoever sent it will not wait for the end in order: the signal's own default action
// (the end of the process, as the sender's shell expects to see it) comes once this returns.
void on_end_signal(int sig) {
  int saved = errno;
  if (signals_seen.fetch_add(1) > 0) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  [[maybe_unused]] ssize_t n = ::write(pipe_fds[1], "x", 1);
  errno = saved;
}

int install() {
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction sa {};
  sa.sa_handler = on_end_signal;
  // One handler at a time: a SIGINT and a SIGTERM together still count as two.
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGTERM);
  sigaddset(&sa.sa_mask, SIGINT);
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
