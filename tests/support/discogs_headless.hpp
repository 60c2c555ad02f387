#pragma once
// Drives `tovenal --headless` line by line: calls go in while it runs, replies and events are
// read as they come, so a test can react to them (cancel a search that is under way).
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "records/json.hpp"

extern char** environ;

namespace tovenal_desktop_lib::test_support {

class HeadlessProgram {
 public:
  // `extra_env`: "NAME=value" entries added to (or replacing) this process's environment.
  explicit HeadlessProgram(const std::vector<std::string>& extra_env) {
    std::vector<std::string> env = extra_env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      std::string name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const auto& x : extra_env) replaced = replaced || x.rfind(name + "=", 0) == 0;
      if (!replaced) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = TOVENAL_BINARY;
    std::string flag = "--headless";
    char* argv[] = {binary.data(), flag.data(), nullptr};

    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (rc != 0) throw std::runtime_error("could not start " + binary);
    in_ = in[1];
    out_ = out[0];
  }
  HeadlessProgram(const HeadlessProgram&) = delete;
  HeadlessProgram& operator=(const HeadlessProgram&) = delete;

  ~HeadlessProgram() {
    close_input();
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void send(const std::string& cmd, const json& args, int id) {
    std::string line = json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
    if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      throw std::runtime_error("could not write to the program");
  }

  // The next output line as JSON; fails after a minute without output (a hung program).
  json next() {
    while (true) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        lines.push_back(line);
        return json::parse(line);
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 60'000) <= 0) throw std::runtime_error("no output from the program for a minute");
      char chunk[4096];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the program's output ended");
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  // The reply to call `id`; events read on the way are kept in `events`.
  json reply(int id) {
    while (true) {
      json line = next();
      if (line.contains("event")) {
        events.push_back(line);
        continue;
      }
      if (line["id"] == id) return line;
    }
  }

  // Reads events until the "done" of that search; returns its SearchEvent.
  json until_done(const std::string& search_id) {
    for (const auto& e : events)
      if (e["payload"]["search_id"] == search_id && e["payload"]["event"] == "done") return e["payload"];
    while (true) {
      json line = next();
      if (!line.contains("event")) continue;
      events.push_back(line);
      if (line["payload"]["search_id"] == search_id && line["payload"]["event"] == "done") return line["payload"];
    }
  }

  void close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }

  // Closes the input and waits for the program to end; its exit status.
  int finish() {
    close_input();
    while (true) {
      try {
        json line = next();
        if (line.contains("event")) events.push_back(line);
      } catch (const std::exception&) {
        break;
      }
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<json> events;      // {"event": name, "payload": SearchEvent}
  std::vector<std::string> lines;  // every output line, in order

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace tovenal_desktop_lib::test_support
