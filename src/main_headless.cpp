// `tovenal --headless` without the window linked in: the same program, minus the start-up time
// of loading GTK and WebKitGTK.
#include "app/run.hpp"
#include "headless/headless.hpp"
#include "platform/clock.hpp"

int main() {
  using namespace tovenal_desktop_lib;
  platform::install_clock_from_environment();
  return run(shell::run_headless);
}
