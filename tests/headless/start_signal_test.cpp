// A SIGTERM or SIGINT in the first instant of a run, before the cache is open or while it is
// being made, ends the run as any later one does: status 0, and the cache closed in order.
// Before the program's own code runs (the dynamic loader, which takes long on a loaded machine)
// no program can take a signal over: the delays count from the moment the process shows the
// handlers in place, which must be before it makes its cache.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/headless.hpp"

using namespace tovenal_desktop_lib;
using test_support::HeadlessProgram;

namespace {

// Whether the process catches both signals, from the SigCgt mask in /proc.
bool catches_end_signals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0) {
      const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
      const unsigned long long both = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1));
      return (mask & both) == both;
    }
  return false;
}

TEST(StartSignal, EndsTheRunInOrderWheneverItComes) {
  struct Program {
    std::string binary;
    std::vector<std::string> args;
  } programs[] = {{TOVENAL_BINARY, {"--headless"}}, {TOVENAL_HEADLESS_BINARY, {}}};
  const struct {
    int delay_ms, sig;
  } starts[] = {{0, SIGTERM}, {5, SIGINT}, {10, SIGTERM}, {25, SIGINT}, {50, SIGTERM}, {75, SIGINT}, {100, SIGTERM}};
  int runs = 0, handlers_first = 0;
  for (const auto& program : programs) {
    for (const auto [delay, sig] : starts) {
      ++runs;
      const std::string dir = test_support::make_temp_dir("tovenal-start-signal");
      const std::string folder = dir + "/data/com.tovenal.desktop";
      const std::string what =
          program.binary + " " + std::to_string(delay) + " ms after its handlers, signal " + std::to_string(sig);
      {
        HeadlessProgram p({.env = {"HOME=" + dir, "XDG_DATA_HOME=" + dir + "/data"}, .binary = program.binary,
                           .args = program.args});
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!catches_end_signals(p.pid()) && std::chrono::steady_clock::now() < limit)
          std::this_thread::yield();
        ASSERT_TRUE(catches_end_signals(p.pid())) << what;
        // Seen in this order, the handlers came first (a loaded machine may look too late).
        if (!std::filesystem::exists(folder + "/search_cache.db")) ++handlers_first;
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        ASSERT_EQ(kill(p.pid(), sig), 0) << what;
        EXPECT_EQ(p.finish(20'000), 0) << what << ": " << p.stderr_text();
      }
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind("search_cache.db", 0) == 0) {
          EXPECT_EQ(e.path().filename(), "search_cache.db") << what;
        }
      std::filesystem::remove_all(dir);
    }
  }
  EXPECT_GT(handlers_first, 0) << "in none of " << runs << " runs were the handlers in place before the cache";
}

}  // namespace
