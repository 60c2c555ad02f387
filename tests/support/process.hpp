#pragma once
// Starting the processes tests need (the program, the fakes), without a shell in between, and
// the throwaway folders and ports they use.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace tovenal_desktop_lib::test_support {

inline std::string make_temp_dir(const char* stem) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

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

struct SpawnSpec {
  std::vector<std::string> argv;   // argv[0] is looked up on PATH when it has no slash
  std::vector<std::string> env;    // "NAME=value", added to this process's environment or replacing
  std::vector<std::string> unset;  // names left out of it
  // -1: this process's own. Other descriptors must be close-on-exec (pipe2 with O_CLOEXEC), or
  // a child keeps another child's pipe open and that one never sees the end of its input.
  int stdin_fd = -1, stdout_fd = -1, stderr_fd = -1;
};

inline pid_t spawn(const SpawnSpec& spec) {
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env = spec.env;
  for (char** e = environ; *e; ++e) {
    std::string name = name_of(*e);
    bool drop = false;
    for (const auto& x : spec.env) drop = drop || name_of(x) == name;
    for (const auto& x : spec.unset) drop = drop || x == name;
    if (!drop) env.push_back(*e);
  }
  std::vector<std::string> args = spec.argv;
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int fds[] = {spec.stdin_fd, spec.stdout_fd, spec.stderr_fd};
  for (int target = 0; target < 3; ++target)
    if (fds[target] >= 0) posix_spawn_file_actions_adddup2(&actions, fds[target], target);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("could not start " + spec.argv.at(0));
  return pid;
}

// Waits for the process; its exit status, or -1 when a signal ended it.
inline int wait_exit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tovenal_desktop_lib::test_support
