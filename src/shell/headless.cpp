// The headless front end: one JSON call per line on standard input, one compact JSON line per
// reply or event on standard output.
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "shell/app.hpp"

namespace tovenal_desktop_lib::shell {
namespace {

// Lines queue up while the writer is busy and leave in one write, so a search streaming
// thousands of rows costs few system calls, and a lone reply still goes out at once.
struct Output {
  std::mutex m;
  std::condition_variable cv;
  std::string pending;
  bool closing = false;
};
Output out;

void write_line(const std::string& line) {
  std::lock_guard l(out.m);
  bool idle = out.pending.empty();
  out.pending += line;
  out.pending += '\n';
  if (idle) out.cv.notify_one();
}

void write_all(const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(STDOUT_FILENO, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the reader went away; there is nobody left to tell
    done += static_cast<size_t>(n);
  }
}

void writer_loop() {
  std::string batch;
  std::unique_lock l(out.m);
  while (true) {
    out.cv.wait(l, [] { return !out.pending.empty() || out.closing; });
    if (out.pending.empty()) return;
    batch.clear();
    batch.swap(out.pending);
    l.unlock();
    write_all(batch);
    l.lock();
  }
}

void answer_bad_line(std::string_view why) {
  write_line("{\"id\":null,\"error\":" + records::to_json_string(why) + "}");
}

}  // namespace

Result<int> run_headless(AppHandle app, Builder& builder) {
  std::thread writer(writer_loop);
  struct Close {
    std::thread& t;
    ~Close() {
      {
        std::lock_guard l(out.m);
        out.closing = true;
        out.cv.notify_one();
      }
      t.join();
    }
  } close{writer};
  app.raw()->ops.emit = [](std::string_view name, const std::string& payload_json) {
    write_line("{\"event\":" + records::to_json_string(name) + ",\"payload\":" + payload_json + "}");
    return true;
  };
  if (auto r = start_application(app, builder); !r) return std::move(r).take_error();

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = records::parse_json(line);
    if (!parsed) {
      answer_bad_line("invalid JSON line: " + parsed.error());
      continue;
    }
    json& msg = *parsed;
    if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
      answer_bad_line("expected an object with \"id\", \"cmd\" and \"args\"");
      continue;
    }
    json id = msg.contains("id") ? msg["id"] : json(nullptr);
    std::string id_text = records::to_json_text(id);
    Invoke call;
    call.cmd = msg["cmd"].get<std::string>();
    call.payload.value = msg.contains("args") ? std::move(msg["args"]) : json(nullptr);
    call.app = app;
    call.reply = Reply([id_text](bool ok, std::string text) {
      if (ok) write_line("{\"id\":" + id_text + ",\"ok\":" + text + "}");
      else write_line("{\"id\":" + id_text + ",\"error\":" + records::to_json_string(text) + "}");
    });
    dispatch(std::move(call));
  }
  wait_for_tasks(*app.raw());
  return 0;
}

}  // namespace tovenal_desktop_lib::shell
