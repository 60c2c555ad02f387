// The headless program with an end's wait of 300 ms, so that a test sees a task outlive it
// without waiting 10 s. It says on standard error when its static destructors run.
#include <unistd.h>

#include <chrono>

#include "app/run.hpp"
#include "headless/headless.hpp"

namespace {

struct SaysWhenDestroyed {
  ~SaysWhenDestroyed() {
    static const char said[] = "static destructors ran\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, said, sizeof said - 1);
  }
} says_when_destroyed;

}  // namespace

int main() {
  using namespace tovenal_desktop_lib;
  return run(shell::run_headless, std::chrono::milliseconds(300));
}
