// The headless program with an end's wait of 300 ms (TOVENAL_END_PROBE_WAIT_MS), so that a test
// sees a task outlive it without waiting 10 s; with TOVENAL_END_PROBE_HOLD set, a task that never
// ends runs from the start. It says on standard error when its static destructors run.
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "app/run.hpp"
#include "headless/headless.hpp"
#include "platform/end_signals.hpp"

namespace {

struct SaysWhenDestroyed {
  ~SaysWhenDestroyed() {
    static const char said[] = "static destructors ran\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, said, sizeof said - 1);
  }
} says_when_destroyed;

using namespace tovenal_desktop_lib;

Result<int> headless_with_held_task(shell::AppHandle app, shell::Builder& builder) {
  if (std::getenv("TOVENAL_END_PROBE_HOLD"))
    app.spawn("probe_hold", [] {
      while (true) ::pause();
    });
  return shell::run_headless(std::move(app), builder);
}

}  // namespace

int main() {
  (void)platform::end_signal_fd();
  const char* wait = std::getenv("TOVENAL_END_PROBE_WAIT_MS");
  return run(headless_with_held_task, std::chrono::milliseconds(wait ? std::atoi(wait) : 300));
}
