#include <cstring>

#include "app/run.hpp"
#include "platform/clock.hpp"

int main(int argc, char** argv) {
  using namespace tovenal_desktop_lib;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--headless") == 0) shell::select_front_end(shell::FrontEnd::Headless);
    else if (std::strcmp(argv[i], "--automation") == 0) shell::allow_window_automation();
  platform::install_clock_from_environment();
  return run();
}
