// `tovenal --headless` without the window linked in: the same program, minus the start-up time
// of loading GTK and WebKitGTK.
#include "app/options.hpp"
#include "app/run.hpp"
#include "headless/headless.hpp"
#include "platform/end_signals.hpp"

int main(int argc, char** argv) {
  using namespace tovenal_desktop_lib;
  // Before anything that takes time: a SIGTERM or SIGINT from now on ends the run in order.
  (void)platform::end_signal_fd();
  if (auto stop = check_options(argc, argv, "tovenal-headless", kHeadlessUsage, [](std::string_view) { return false; }))
    return *stop;
  return run(shell::run_headless);
}
