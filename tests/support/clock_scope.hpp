#pragma once
// The fake process clock for the length of a scope: time stands still except when something
// sleeps, and pauses are recorded and never waited for.
#include <functional>
#include <utility>

#include "platform/clock.hpp"

namespace tovenal_desktop_lib::test_support {

struct ClockScope : platform::FakeClock {
  ClockScope() { platform::set_process_clock(as_clock()); }
  // `adjust` changes the recording clock before it is installed (a pause that also cancels).
  explicit ClockScope(const std::function<void(platform::Clock&)>& adjust) {
    platform::Clock c = as_clock();
    adjust(c);
    platform::set_process_clock(std::move(c));
  }
  ~ClockScope() { platform::set_process_clock(platform::real_clock()); }
  ClockScope(const ClockScope&) = delete;
  ClockScope& operator=(const ClockScope&) = delete;
};

}  // namespace tovenal_desktop_lib::test_support
