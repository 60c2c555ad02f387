// `tovenal --headless` without the window linked in: the same program, minus the start-up time
// of loading GTK and WebKitGTK.
#include "app/options.hpp"
#include "app/run.hpp"
#include "headless/headless.hpp"

int main(int argc, char** argv) {
  using namespace tovenal_desktop_lib;
  if (auto stop = check_options(argc, argv, "tovenal-headless", kHeadlessUsage, [](std::string_view) { return false; }))
    return *stop;
  return run(shell::run_headless);
}
