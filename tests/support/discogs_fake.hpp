#pragma once
// Starts tests/fakes/fake_discogs.py on a free loopback port for one test and stops it after.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/json.hpp"

extern char** environ;

namespace tovenal_desktop_lib::test_support {

inline std::string make_temp_dir(const char* stem) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

struct FakeDiscogs {
  std::string dir;
  std::string scenario_path, control_path, log_path;
  pid_t pid = -1;
  int port = 0;
  bool tls = false;

  // With `cert` and `key` (PEM files) it serves HTTPS. `script` names another fake of
  // tests/fakes with the same command line.
  explicit FakeDiscogs(const json& scenario, int timeout_seconds = 120, const std::string& cert = "",
                       const std::string& key = "", const std::string& script_name = "fake_discogs.py") {
    dir = make_temp_dir("tovenal-fake-discogs");
    scenario_path = dir + "/scenario.json";
    control_path = dir + "/control.json";
    log_path = dir + "/requests.jsonl";
    std::ofstream(scenario_path) << scenario.dump();
    std::string script = std::string(TOVENAL_SOURCE_DIR) + "/tests/fakes/" + script_name;
    std::string timeout = std::to_string(timeout_seconds);
    std::vector<std::string> args = {"python3",   script,       "--scenario", scenario_path, "--control",
                                     control_path, "--log",      log_path,     "--timeout",   timeout};
    if (!cert.empty()) args.insert(args.end(), {"--cert", cert, "--key", key});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Debian's own interpreter, when present, starts faster than a version manager's shim.
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    int rc = posix_spawnp(&pid, python, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) throw std::runtime_error("could not start the fake Discogs API");
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port = std::atoi(line.c_str());
    tls = !cert.empty();
    if (port <= 0) throw std::runtime_error("the fake Discogs API did not report its port");
  }
  FakeDiscogs(const FakeDiscogs&) = delete;
  FakeDiscogs& operator=(const FakeDiscogs&) = delete;

  ~FakeDiscogs() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::string base() const { return (tls ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port); }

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
    for (std::string l; std::getline(in, l);)
      if (!l.empty()) out.push_back(json::parse(l));
    return out;
  }

  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r["path"].get<std::string>());
    return out;
  }
};

// A loopback port on which nothing listens (bound a moment, then released).
inline int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

}  // namespace tovenal_desktop_lib::test_support
