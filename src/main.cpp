#include <cstring>

#include "app/options.hpp"
#include "app/run.hpp"
#include "headless/headless.hpp"
#include "platform/end_signals.hpp"
#include "window/window.hpp"

int main(int argc, char** argv) {
  using namespace tovenal_desktop_lib;
  // Before anything that takes time: a SIGTERM or SIGINT from now on ends the run in order.
  (void)platform::end_signal_fd();
  bool headless = false, help = false;
  for (int i = 1; i < argc; ++i) {
    headless = headless || std::strcmp(argv[i], "--headless") == 0;
    help = help || std::strcmp(argv[i], "--help") == 0;
  }
  // Without the window GTK is never loaded, so its options are not taken either.
  if (!headless && !help) shell::take_toolkit_options(&argc, &argv);
  if (auto stop = check_options(argc, argv, "tovenal", kWindowUsage,
                                [](std::string_view a) { return a == "--headless" || a == "--automation"; }))
    return *stop;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) shell::allow_window_automation();
  return run(headless ? shell::run_headless : shell::run_window);
}
