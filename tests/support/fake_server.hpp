#pragma once
// Starts the loopback fakes of tests/fakes for one test and stops them after.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "records/json.hpp"
#include "support/process.hpp"

namespace tovenal_desktop_lib::test_support {

// One fake of tests/fakes running with the given arguments; its port is the first line it
// prints. Stopped when this goes away.
struct FakeProcess {
  pid_t pid = -1;
  int port = 0;

  FakeProcess() = default;
  FakeProcess(const std::string& script, const std::vector<std::string>& args) { start(script, args); }
  FakeProcess(const FakeProcess&) = delete;
  FakeProcess& operator=(const FakeProcess&) = delete;
  ~FakeProcess() { stop(); }

  void start(const std::string& script, const std::vector<std::string>& args) {
    // Debian's own interpreter, when present, starts faster than a version manager's shim.
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    SpawnSpec spec;
    spec.argv = {python, std::string(TOVENAL_SOURCE_DIR) + "/tests/fakes/" + script};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    spec.stdout_fd = out[1];
    try {
      pid = spawn(spec);
    } catch (...) {
      close(out[0]);
      close(out[1]);
      throw;
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port = std::atoi(line.c_str());
    if (port <= 0) throw std::runtime_error(script + " did not report its port");
  }

  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      wait_exit(pid);
    }
    pid = -1;
  }
};

// A fake with the common command line: --scenario, --control, --log and --timeout.
struct FakeServer {
  std::string dir;
  std::string scenario_path, control_path, log_path;
  FakeProcess process;
  int port = 0;
  std::string scheme = "http";

  // `script` names a file of tests/fakes; `extra_args` go after the common ones.
  FakeServer(const std::string& script, const json& scenario, int timeout_seconds = 120,
             const std::vector<std::string>& extra_args = {}) {
    dir = make_temp_dir("tovenal-fake");
    scenario_path = dir + "/scenario.json";
    control_path = dir + "/control.json";
    log_path = dir + "/requests.jsonl";
    std::ofstream(scenario_path) << scenario.dump();
    std::vector<std::string> args = {"--scenario", scenario_path, "--control", control_path,
                                     "--log",      log_path,      "--timeout", std::to_string(timeout_seconds)};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    process.start(script, args);
    port = process.port;
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  ~FakeServer() {
    process.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::string base() const { return scheme + "://127.0.0.1:" + std::to_string(port); }

  // Rules read again on every request, ahead of the scenario's own.
  void set_control(const json& rules) const {
    std::string tmp = control_path + ".tmp";
    std::ofstream(tmp) << rules.dump();
    std::filesystem::rename(tmp, control_path);
  }

  // Every request received so far: {"method","path","query":[[k,v]..],"raw_query","headers"}.
  std::vector<json> requests() const {
    std::vector<json> out;
    std::ifstream in(log_path);
    // A line without its newline is still being written by the fake: it comes in the next look.
    for (std::string l; std::getline(in, l) && !in.eof();)
      if (!l.empty()) out.push_back(json::parse(l));
    return out;
  }

  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r["path"].get<std::string>());
    return out;
  }

  // Waits until the last request received is for `path` (a job held inside that request), for
  // at most `tries` looks 10 ms apart.
  void wait_for_last_path(const std::string& path, int tries = 3000) const {
    for (int i = 0; i < tries; ++i) {
      auto all = paths();
      if (!all.empty() && all.back() == path) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

}  // namespace tovenal_desktop_lib::test_support
