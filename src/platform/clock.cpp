/*
 * Supplies the time and pause functions behind one process-wide clock, which is the real one until
 * replaced. FakeClock's functions share its mutex-guarded times and pause list, so a sleep there
 * moves both times at once without waiting.
 */
#include "platform/clock.hpp"

#include <algorithm>
#include <thread>

namespace tovenal_desktop_lib::platform {

Clock real_clock() {
  Clock c;
  c.now_millis = [] {
    return std::chrono::duration_cast<Millis>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  c.monotonic_millis = [] {
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  c.sleep = [](Millis d, const std::atomic<bool>* cancel) {
    if (!cancel) {
      std::this_thread::sleep_for(d);
      return true;
    }
    auto end = std::chrono::steady_clock::now() + d;
    while (true) {
      // Tested before the time, so a set flag wins even at the deadline. A 2500 ms pause waits
      // about 1 s, 1 s and 0.5 s.
      if (cancel->load()) return false;
      auto now = std::chrono::steady_clock::now();
      if (now >= end) return true;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::seconds(1)));
    }
  };
  return c;
}

namespace {
Clock& clock_slot() {
  static Clock c = real_clock();
  return c;
}
}  // namespace

Clock& process_clock() { return clock_slot(); }
void set_process_clock(Clock c) { clock_slot() = std::move(c); }

// The lambdas hold this, so the FakeClock must outlive every copy of the returned clock.
Clock FakeClock::as_clock() {
  Clock c;
  c.now_millis = [this] {
    std::lock_guard l(m);
    return wall;
  };
  c.monotonic_millis = [this] {
    std::lock_guard l(m);
    return mono;
  };
  c.sleep = [this](Millis d, const std::atomic<bool>* cancel) {
    std::lock_guard l(m);
    pauses.push_back(d);
    wall += d.count();
    mono += d.count();
    return !(cancel && cancel->load());
  };
  return c;
}

std::vector<Millis> FakeClock::taken_pauses() {
  std::lock_guard l(m);
  return pauses;
}

}  // namespace tovenal_desktop_lib::platform
