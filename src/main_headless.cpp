// `tovenal --headless` without the window linked in: the same program, minus the start-up time
// of loading GTK and WebKitGTK.
#include "app/run.hpp"
#include "headless/headless.hpp"

int main() {
  using namespace tovenal_desktop_lib;
  return run(shell::run_headless);
}
