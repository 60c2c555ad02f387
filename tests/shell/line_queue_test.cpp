#include "shell/line_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace tovenal_desktop_lib::shell {
namespace {

using namespace std::chrono_literals;

// Long enough that a test passing through it would hang rather than pass by chance.
constexpr auto kNever = std::chrono::hours(1);

void wait_until_blocked(LineQueue& q) {
  while (q.waiting_producers() == 0) std::this_thread::sleep_for(1ms);
}

TEST(LineQueue, AReaderThatStopsMakesTheProducerWaitAndLosesNothing) {
  LineQueue q({.max_bytes = 4096, .batch_bytes = 1024, .deadline = 1ms});
  constexpr int kLines = 2000;
  std::atomic<int> pushed = 0;
  std::jthread producer([&] {
    for (int i = 0; i < kLines; ++i, ++pushed) q.push("line " + std::to_string(i), false);
    q.close();
  });
  wait_until_blocked(q);  // nobody takes anything: the producer must stop, not queue on
  EXPECT_LT(pushed.load(), kLines);
  EXPECT_LT(q.queued_bytes(), 4096u + 32);

  std::string all, batch;
  while (q.wait_batch(batch)) all += batch;
  std::string expected;
  for (int i = 0; i < kLines; ++i) expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(all, expected);
}

TEST(LineQueue, WakesForAReplyABatchOrTheEnd) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, bool>> lines;  // text, urgent
    bool close;
    std::string first_batch;
  } cases[] = {
      {"a lone reply leaves at once", {{"r", true}}, false, "r\n"},
      {"events wait for a reply behind them", {{"e1", false}, {"e2", false}, {"r", true}}, false, "e1\ne2\nr\n"},
      {"a full batch leaves without a reply", {{std::string(70, 'x'), false}}, false, std::string(70, 'x') + "\n"},
      {"the end drains what is left", {{"e", false}}, true, "e\n"},
  };
  for (const auto& c : cases) {
    LineQueue q({.max_bytes = 1024, .batch_bytes = 64, .deadline = kNever});
    for (const auto& [text, urgent] : c.lines) q.push(text, urgent);
    if (c.close) q.close();
    std::string batch;
    ASSERT_TRUE(q.wait_batch(batch)) << c.name;
    EXPECT_EQ(batch, c.first_batch) << c.name;
  }
}

// A consumer that takes instead of waiting (the window's main loop) is woken only by the push
// that finds the queue empty: each such push must say so, and no other.
TEST(LineQueue, SaysWhichPushFoundTheQueueEmpty) {
  LineQueue q({.max_bytes = 1024, .batch_bytes = 64, .deadline = kNever}, ',');
  EXPECT_TRUE(q.push("a", false));
  EXPECT_FALSE(q.push("b", true));
  std::string batch;
  ASSERT_TRUE(q.take(batch));
  EXPECT_EQ(batch, "a,b,");
  EXPECT_TRUE(q.push("c", false));
  q.abandon();
  EXPECT_FALSE(q.push("d", false));
}

TEST(LineQueue, AnAbandonedQueueReleasesWaitingProducersAndDropsLines) {
  LineQueue q({.max_bytes = 8, .batch_bytes = 8, .deadline = kNever});
  q.push("12345678", false);
  std::jthread producer([&] { q.push("blocked", false); });
  wait_until_blocked(q);
  q.abandon();
  producer.join();
  q.push("later", true);
  std::string batch;
  EXPECT_FALSE(q.wait_batch(batch));
  EXPECT_EQ(q.queued_bytes(), 0u);
}

}  // namespace
}  // namespace tovenal_desktop_lib::shell
