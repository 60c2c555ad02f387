// The headless front end: one JSON call per line on standard input, one compact JSON line per
// reply or event on standard output.
#include <cstdio>
#include <iostream>
#include <mutex>

#include "shell/app.hpp"

namespace tovenal_desktop_lib::shell {
namespace {

std::mutex out_mutex;

void write_line(const std::string& line) {
  std::lock_guard l(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void answer_bad_line(std::string_view why) {
  write_line("{\"id\":null,\"error\":" + records::to_json_string(why) + "}");
}

}  // namespace

Result<int> run_headless(AppHandle app, Builder& builder) {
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
