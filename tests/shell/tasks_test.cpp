#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <numeric>
#include <optional>
#include <stdexcept>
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

namespace {

struct Answer {
  bool ok = true;
  std::string text;
};

// A reply whose answer the test can wait for.
struct Awaited {
  std::shared_ptr<std::promise<Answer>> answered = std::make_shared<std::promise<Answer>>();
  std::future<Answer> future = answered->get_future();
  shell::Reply reply{[p = answered](bool ok, std::string text) { p->set_value({ok, std::move(text)}); }};

  std::optional<Answer> within(std::chrono::milliseconds limit) {
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
  }
};

// A call held by a task or a lane whose work throws is answered all the same, with an error,
// and the lane goes on with the calls behind it.
TEST(Tasks, ACallWhoseWorkThrowsAnswersAnError) {
  auto state = std::make_shared<shell::AppState>();
  shell::AppHandle app(state);
  Awaited task, lane, behind;
  app.spawn("throws", [r = std::move(task.reply)] { throw std::runtime_error("boom"); });
  app.run_in_order("lane", [r = std::move(lane.reply)] { throw 7; });
  app.run_in_order("lane", [r = std::move(behind.reply)] { r.ok_json("1"); });
  for (auto* a : {&task, &lane}) {
    auto got = a->within(10s);
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->ok);
    EXPECT_EQ(got->text, shell::kUnanswered);
  }
  auto got = behind.within(10s);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text, "1");
  shell::wait_for_tasks(*state);
}

// A lane held by a work that does not end holds no other lane: their works run at once, in the
// order they came. At the end the works still queued are answered as dropped and new ones are
// refused, while the held one runs on.
TEST(Tasks, AHeldLaneHoldsNoOtherAndTheEndDropsWhatIsQueued) {
  auto state = std::make_shared<shell::AppState>();
  shell::AppHandle app(state);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  Awaited held, queued;
  app.run_in_order("store", [&started, released, r = std::move(held.reply)] {
    started.set_value();
    released.wait();
    r.ok_json("\"held\"");
  });
  app.run_in_order("store", [r = std::move(queued.reply)] { r.ok_json("\"queued\""); });

  std::mutex m;
  std::vector<int> order;
  std::vector<Awaited> others(200);
  for (int i = 0; i < 200; ++i)
    app.run_in_order("commands", [&, i, r = std::move(others[i].reply)] {
      std::lock_guard l(m);
      order.push_back(i);
      r.ok_json("null");
    });
  for (auto& a : others) ASSERT_TRUE(a.within(10s));
  std::vector<int> expected(200);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(held.within(0ms));
  started.get_future().wait();

  shell::end_application(app);
  auto dropped = queued.within(10s);
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(dropped->ok);
  EXPECT_EQ(dropped->text, shell::kUnanswered);
  Awaited late;
  app.run_in_order("commands", [r = std::move(late.reply)] { r.ok_json("null"); });
  auto refused = late.within(10s);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);

  release.set_value();
  auto got = held.within(10s);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text, "\"held\"");
  shell::wait_for_tasks(*state);
}

}  // namespace
