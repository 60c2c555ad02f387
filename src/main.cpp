#include <cstring>

#include "app/run.hpp"
#include "headless/headless.hpp"
#include "window/window.hpp"

int main(int argc, char** argv) {
  using namespace tovenal_desktop_lib;
  shell::FrontEndMain front_end = shell::run_window;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--headless") == 0) front_end = shell::run_headless;
    else if (std::strcmp(argv[i], "--automation") == 0) shell::allow_window_automation();
  return run(front_end);
}
