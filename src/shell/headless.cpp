// The headless front end: one JSON call per line on standard input, one compact JSON line per
// reply or event on standard output.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "shell/app.hpp"
#include "shell/line_queue.hpp"
#include "shell/line_reader.hpp"

namespace tovenal_desktop_lib::shell {
namespace {

LineQueue out;

void write_line(const std::string& line, bool urgent) { out.push(line, urgent); }

bool write_all(const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(STDOUT_FILENO, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void writer_loop() {
  std::string batch;
  while (out.wait_batch(batch))
    if (!write_all(batch)) {
      out.abandon();  // the reader went away; there is nobody left to tell, and nobody may wait
      return;
    }
}

void answer_bad_line(std::string_view why) {
  write_line("{\"id\":null,\"error\":" + records::quote_json_string(why) + "}", true);
}

}  // namespace

Result<int> run_headless(AppHandle app, Builder& builder) {
  // A pipe that holds a few batches lets the writer hand over a batch in one go instead of
  // waiting on the reader for each 64 KiB; where it is no pipe or is refused, nothing changes.
  (void)fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  std::thread writer(writer_loop);
  struct Close {
    std::thread& t;
    ~Close() {
      out.close();
      t.join();
    }
  } close{writer};
  app.raw()->ops.emit = [](std::string_view name, const std::string& payload_json) {
    thread_local std::string head;  // reused: one per event would be allocated and freed
    write_event_envelope_head(name, head);
    out.push({head, payload_json, kEventEnvelopeTail}, false);
    return true;
  };
  if (auto r = start_application(app, builder); !r) return std::move(r).take_error();

  LineReader input([](char* buf, size_t n) -> long {
    while (true) {
      ssize_t got = ::read(STDIN_FILENO, buf, n);
      if (got < 0 && errno == EINTR) continue;
      return static_cast<long>(got);
    }
  });
  std::string line;
  for (auto status = input.next(line); status != LineReader::Status::end; status = input.next(line)) {
    if (status == LineReader::Status::too_long) {
      answer_bad_line("invalid JSON line: longer than " + std::to_string(kMaxLineBytes >> 20) + " MiB");
      continue;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = read_call_line(line);
    if (!parsed) {
      answer_bad_line(parsed.error());
      continue;
    }
    Invoke call;
    call.cmd = std::move(parsed->cmd);
    call.payload.value = std::move(parsed->args);
    call.app = app;
    call.reply = Reply([id_text = std::move(parsed->id_text)](bool ok, std::string text) {
      if (ok) write_line("{\"id\":" + id_text + ",\"ok\":" + text + "}", true);
      else write_line("{\"id\":" + id_text + ",\"error\":" + records::quote_json_string(text) + "}", true);
    });
    dispatch(std::move(call));
  }
  wait_for_tasks(*app.raw());
  return 0;
}

}  // namespace tovenal_desktop_lib::shell
