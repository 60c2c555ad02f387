#pragma once
// The outgoing lines of a front end: gathered into batches so that a stream of thousands of
// events costs few wake-ups and writes, and bounded so that a reader that falls behind makes
// the emitting thread wait instead of growing memory.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

namespace tovenal_desktop_lib::shell {

class LineQueue {
 public:
  struct Limits {
    size_t max_bytes = size_t(1) << 20;   // producers wait while this much is queued
    size_t batch_bytes = size_t(256) << 10;  // enough to wake the consumer before the deadline
    std::chrono::milliseconds deadline{4};  // the longest a line waits for company
  };
  // `separator` follows every line.
  explicit LineQueue(Limits limits, char separator = '\n') : limits_(limits), separator_(separator) {}
  LineQueue() : LineQueue(Limits{}) {}

  // Queues one line, waiting while the queue is full. An urgent line (a reply) wakes the
  // consumer at once. Dropped once the queue is abandoned. True when the line went into an
  // empty queue: a consumer that takes instead of waiting must then be woken by the caller.
  bool push(std::string_view line, bool urgent) { return push({line}, urgent); }
  // The same for a line given in parts, which are not joined anywhere else first.
  bool push(std::initializer_list<std::string_view> parts, bool urgent);
  // Waits for a batch, an urgent line, the deadline of the oldest line, or the end; swaps the
  // queued lines into `out`. False once closed (or abandoned) and empty.
  bool wait_batch(std::string& out);
  // Whatever is queued, without waiting; false when nothing is.
  bool take(std::string& out);
  // No more lines are coming: the consumer drains what is left.
  void close();
  // The reader is gone: drops what is queued and whatever comes later; nobody waits any more.
  void abandon();

  // What the tests look at.
  size_t queued_bytes();
  size_t waiting_producers();

 private:
  void taken();  // with the lock held: after the buffer was emptied
  Limits limits_;
  char separator_;
  std::mutex m_;
  std::condition_variable consumer_cv_, producer_cv_;
  std::string pending_;
  std::chrono::steady_clock::time_point oldest_{};
  bool urgent_ = false, closed_ = false, abandoned_ = false;
  size_t waiting_ = 0;
};

}  // namespace tovenal_desktop_lib::shell
