#pragma once
// The one way tests start the real program (`tovenal --headless` unless told otherwise).
//
//   // All input at once: the output lines, the exit status and standard error come back.
//   auto run = run_headless({R"({"id":1,"cmd":"get_device_id","args":{}})"},
//                           {.env = {"XDG_DATA_HOME=" + dir}});
//
//   // Line by line, reacting to what arrives (cancel a search under way):
//   HeadlessProgram p({.env = {"TOVENAL_DISCOGS_API_URL=" + fake.base()}});
//   p.send("start_discogs_search", args, 1);
//   std::string id = p.reply(1)["ok"];
//   p.until_done(id);
//   EXPECT_EQ(p.finish(), 0);
//
// `own_secret_store` runs it under a session bus with an unlocked keyring of its own (give it a
// HOME of the test's own too), so it may save and delete entries without touching the shared
// test session's ones.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/json.hpp"
#include "support/process.hpp"

namespace tovenal_desktop_lib::test_support {

struct ProgramOptions {
  std::vector<std::string> env;    // "NAME=value", added or replacing
  std::vector<std::string> unset;  // names taken out of the environment
  bool own_secret_store = false;
  std::string binary = TOVENAL_BINARY;
  std::vector<std::string> args = {"--headless"};
  std::string input_file;  // standard input from this file instead of send()
};

class HeadlessProgram {
 public:
  explicit HeadlessProgram(ProgramOptions options = {}) : dir_(make_temp_dir("tovenal-headless")) {
    SpawnSpec spec;
    spec.env = options.env;
    spec.unset = options.unset;
    spec.argv = {options.binary};
    spec.argv.insert(spec.argv.end(), options.args.begin(), options.args.end());
    if (options.own_secret_store) {
      spec.unset.insert(spec.unset.end(), {"DBUS_SESSION_BUS_ADDRESS", "GNOME_KEYRING_CONTROL"});
      spec.argv.insert(spec.argv.begin(),
                       {"dbus-run-session", "--", "bash", "-c",
                        "eval \"$(printf x | gnome-keyring-daemon --unlock --components=secrets)\" >/dev/null; "
                        // The daemon takes its bus name after it answers: a program asking
                        // sooner has the bus start a second one on the half-written keyring.
                        "for i in $(seq 100); do dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                        "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets "
                        "2>/dev/null | grep -q true && break; sleep 0.05; done; "
                        "export GNOME_KEYRING_CONTROL; exec \"$0\" \"$@\""});
    }
    int in[2] = {-1, -1}, out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (options.input_file.empty()) {
      if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    } else {
      in[0] = open(options.input_file.c_str(), O_RDONLY | O_CLOEXEC);
      if (in[0] < 0) throw std::runtime_error("cannot read " + options.input_file);
    }
    int err = open(stderr_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    spec.stdin_fd = in[0];
    spec.stdout_fd = out[1];
    spec.stderr_fd = err;
    try {
      pid_ = spawn(spec);
    } catch (...) {
      for (int fd : {in[0], in[1], out[0], out[1], err}) close(fd);
      throw;
    }
    for (int fd : {in[0], out[1], err}) close(fd);
    in_ = in[1];
    out_ = out[0];
  }
  // The environment entries alone.
  explicit HeadlessProgram(const std::vector<std::string>& env) : HeadlessProgram(ProgramOptions{.env = env}) {}
  HeadlessProgram(const HeadlessProgram&) = delete;
  HeadlessProgram& operator=(const HeadlessProgram&) = delete;

  ~HeadlessProgram() {
    close_input();
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void send_line(const std::string& text) {
    std::string line = text + "\n";
    if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      throw std::runtime_error("could not write to the program");
  }
  void send(const std::string& cmd, const json& args, int id) {
    send_line(json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
  }

  // The next output line as JSON; fails after a minute (or `timeout_ms`) without output: a hung
  // program.
  json next(int timeout_ms = 60'000) {
    std::string line;
    if (!read_line(line, timeout_ms))
      throw std::runtime_error("no output from the program for " + std::to_string(timeout_ms) + " ms, or its end");
    return json::parse(line);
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

  // Reads events until the "done" of that search; returns its SearchEvent. Each line must come
  // within `timeout_ms`.
  json until_done(const std::string& search_id, int timeout_ms = 60'000) {
    auto is_done = [&](const json& e) {
      return e["payload"]["search_id"] == search_id && e["payload"]["event"] == "done";
    };
    for (const auto& e : events)
      if (is_done(e)) return e["payload"];
    while (true) {
      json line = next(timeout_ms);
      if (!line.contains("event")) continue;
      events.push_back(line);
      if (is_done(line)) return line["payload"];
    }
  }

  void close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }

  // Closes the input, reads the rest of the output and waits for the program; its exit status.
  // With `timeout_ms`, a program whose output has not ended by then counts as hung: -1 (it is
  // killed when this goes away).
  int finish(int timeout_ms = -1) {
    close_input();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
      int left = -1;
      if (timeout_ms >= 0) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (ms.count() <= 0) return -1;
        left = static_cast<int>(ms.count());
      }
      std::string line;
      if (!read_line(line, left)) {
        if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline) return -1;
        break;
      }
      auto v = json::parse(line, nullptr, false);
      if (v.is_object() && v.contains("event")) events.push_back(v);
    }
    int status = wait_exit(pid_);
    pid_ = -1;
    return status;
  }

  std::string stderr_text() const {
    std::ifstream in(stderr_path());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The process started: the program, or the session runner around it (own_secret_store).
  pid_t pid() const { return pid_; }

  std::vector<json> events;        // {"event": name, "payload": SearchEvent}
  std::vector<std::string> lines;  // every output line, in order

 private:
  std::string stderr_path() const { return dir_ + "/stderr"; }

  // The next whole line into `line` (also kept in `lines`); false at the end of the output or
  // after `timeout_ms` (-1: none) without any.
  bool read_line(std::string& line, int timeout_ms) {
    while (true) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        lines.push_back(line);
        return true;
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return false;
      char chunk[4096];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  std::string dir_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

struct HeadlessRun {
  int status = -1;
  std::vector<std::string> lines;
  std::string stderr_text;
};

// Runs the program over these input lines to its end.
inline HeadlessRun run_headless(const std::vector<std::string>& input, ProgramOptions options = {}) {
  std::string dir = make_temp_dir("tovenal-input");
  options.input_file = dir + "/in";
  {
    std::ofstream in(options.input_file);
    for (const auto& l : input) in << l << "\n";
  }
  HeadlessRun run;
  {
    HeadlessProgram program(std::move(options));
    run.status = program.finish();
    run.lines = program.lines;
    run.stderr_text = program.stderr_text();
  }
  std::filesystem::remove_all(dir);
  return run;
}

}  // namespace tovenal_desktop_lib::test_support
