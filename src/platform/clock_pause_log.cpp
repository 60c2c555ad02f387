/*
 * Installs a process clock whose pauses are written to a file instead of waited out; time readings
 * stay real, so pauses do not advance them.
 */
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "platform/clock.hpp"

namespace tovenal_desktop_lib::platform {

void install_pause_log_clock(const std::string& path) {
  if (path.empty()) return;
  struct Log {
    std::mutex m;
    std::string path;
  };
  // Shared because std::function needs a copyable lambda, and a mutex cannot be copied.
  auto log = std::make_shared<Log>();
  log->path = path;
  Clock c = real_clock();
  c.sleep = [log](Millis d, const std::atomic<bool>* cancel) {
    std::lock_guard l(log->m);
    if (FILE* f = std::fopen(log->path.c_str(), "a")) {
      std::fprintf(f, "%lld\n", static_cast<long long>(d.count()));
      std::fclose(f);
    }
    return !(cancel && cancel->load());
  };
  set_process_clock(std::move(c));
}

}  // namespace tovenal_desktop_lib::platform
