#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.hpp"

using namespace tovenal_desktop_lib;
using namespace std::chrono_literals;

namespace {

std::atomic<int> gone{0};

// Thread-local state that takes a while to go, as a TLS library's does at a thread's exit.
struct LeavesLate {
  ~LeavesLate() {
    std::this_thread::sleep_for(100ms);
    ++gone;
  }
};

void leave_late() { thread_local LeavesLate state; }

// Once the wait for the tasks returns, their threads have ended, what they held with them:
// nothing of a task runs on into the end of the program.
TEST(Tasks, TheWaitReturnsOnceTheirThreadsHaveEnded) {
  auto state = std::make_shared<shell::AppState>();
  shell::AppHandle app(state);
  gone = 0;
  for (int i = 0; i < 3; ++i) app.spawn("late-" + std::to_string(i), leave_late);
  shell::wait_for_tasks(*state);
  EXPECT_EQ(gone.load(), 3);

  // A bounded wait joins the tasks that ended and names the one that runs on.
  std::atomic<bool> release{false};
  app.spawn("held", [&] {
    while (!release) std::this_thread::sleep_for(10ms);
  });
  app.spawn("quick", leave_late);
  EXPECT_FALSE(shell::wait_for_tasks(*state, 500ms));
  EXPECT_EQ(gone.load(), 4);
  EXPECT_EQ(shell::running_tasks(*state), std::vector<std::string>{"held"});
  release = true;
  EXPECT_TRUE(shell::wait_for_tasks(*state, 10s));
  EXPECT_TRUE(shell::running_tasks(*state).empty());
}

}  // namespace
