/*
 * Checks how calls reach the GLib main loop: they wait there until run_pending drains the default
 * context, except that run_on_main runs its call at once when already on the main thread.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "window/glib_owned.hpp"

using namespace tovenal_desktop_lib;

namespace {

// FALSE keeps the iteration from blocking, so this returns once nothing is ready.
void run_pending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(MainLoopCalls, RunOnTheMainThreadInTheOrderTheyWerePut) {
  shell::mark_main_thread();
  const auto main = std::this_thread::get_id();
  std::vector<int> order;
  std::vector<std::thread::id> ran_on;
  std::thread other([&] {
    for (int i = 0; i < 3; ++i)
      shell::run_on_main([&, i] {
        order.push_back(i);
        ran_on.push_back(std::this_thread::get_id());
      });
  });
  // After the join only this thread touches `order`, so it needs no lock.
  other.join();
  EXPECT_TRUE(order.empty()) << "ran on the thread that put it";
  // On the main thread the call runs at once, ahead of those still on the loop.
  shell::run_on_main([&] { order.push_back(9); });
  EXPECT_EQ(order, std::vector<int>{9});
  run_pending();
  EXPECT_EQ(order, (std::vector<int>{9, 0, 1, 2}));
  for (auto id : ran_on) EXPECT_EQ(id, main);
}

TEST(MainLoopCalls, ACallRemovedBeforeItRunsIsFreedAndNeverRuns) {
  auto held = std::make_shared<int>(0);
  guint source = shell::call_when_idle([held] { ++*held; });
  // One count is `held`, the other the copy inside the waiting call.
  EXPECT_EQ(held.use_count(), 2);
  g_source_remove(source);
  EXPECT_EQ(held.use_count(), 1);
  run_pending();
  EXPECT_EQ(*held, 0);

  shell::call_when_idle([held] { ++*held; }, G_PRIORITY_LOW);
  run_pending();
  EXPECT_EQ(*held, 1);
  EXPECT_EQ(held.use_count(), 1) << "a call that ran is freed too";
}

}  // namespace
