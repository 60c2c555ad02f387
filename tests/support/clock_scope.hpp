#pragma once
// A fake process clock for the length of a scope: pauses are recorded and never waited for.
#include <memory>
#include <vector>

#include "platform/clock.hpp"

namespace tovenal_desktop_lib::test_support {

struct ClockScope {
  std::unique_ptr<platform::FakeClock> clock = std::make_unique<platform::FakeClock>();
  ClockScope() { platform::set_process_clock(clock->as_clock()); }
  ~ClockScope() { platform::set_process_clock(platform::real_clock()); }
  ClockScope(const ClockScope&) = delete;
  ClockScope& operator=(const ClockScope&) = delete;
  std::vector<platform::Millis> pauses() { return clock->taken_pauses(); }
};

}  // namespace tovenal_desktop_lib::test_support
