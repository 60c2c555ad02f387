#pragma once
// Every pause and every reading of the current time goes through the process clock, so tests
// can fix the time and record pauses instead of waiting.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tovenal_desktop_lib::platform {

using Millis = std::chrono::milliseconds;

struct Clock {
  // Wall time in milliseconds since the Unix epoch (negative before it).
  std::function<int64_t()> now_millis;
  // Monotonic time in milliseconds, for pacing.
  std::function<int64_t()> monotonic_millis;
  // Pauses; when `cancel` is given the wait is cut into steps of at most one second and ends
  // early once the flag is set. Returns false when it ended because of the flag.
  std::function<bool(Millis, const std::atomic<bool>* cancel)> sleep;
};

Clock real_clock();
Clock& process_clock();
void set_process_clock(Clock c);

// For driving the whole program from tests: pauses return at once and each is appended to the
// file at `path` as one line of milliseconds. An empty path leaves the clock as it is.
void install_pause_log_clock(const std::string& path);

inline int64_t now_millis() { return process_clock().now_millis(); }
inline int64_t monotonic_millis() { return process_clock().monotonic_millis(); }
inline bool sleep_for(Millis d, const std::atomic<bool>* cancel = nullptr) {
  return process_clock().sleep(d, cancel);
}

// A clock for tests: time stands still except when something sleeps, and every pause is kept.
struct FakeClock {
  std::mutex m;
  int64_t wall = 1'700'000'000'000;
  int64_t mono = 0;
  std::vector<Millis> pauses;

  Clock as_clock();
  std::vector<Millis> taken_pauses();
};

}  // namespace tovenal_desktop_lib::platform
