// Replies and events leave through one batching writer thread, so that task threads never
// write to standard output themselves.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "headless/headless.hpp"
#include "headless/line_reader.hpp"
#include "platform/end_signals.hpp"
#include "shell/app.hpp"
#include "shell/line_queue.hpp"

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

// In its turn among the commands' answers.
void answer_bad_line(const AppHandle& app, std::string why) {
  app.run_in_order(kCommandsLane, [why = std::move(why)] { write_line(reply_envelope("null", false, why), true); });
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
  app.install_front_end({.emit = [](std::string_view name, const std::string& payload_json) {
    thread_local std::string head;  // reused: one per event would be allocated and freed
    write_event_envelope_head(name, head);
    out.push({head, payload_json, kEventEnvelopeTail}, false);
    return true;
  }});
  if (auto r = start_application(app, builder); !r) return std::move(r).take_error();

  // SIGTERM or SIGINT ends the input here: what runs is then cancelled rather than waited for.
  const int stop = platform::end_signal_fd();
  auto stopped = [stop] {
    pollfd p{stop, POLLIN, 0};
    return stop >= 0 && ::poll(&p, 1, 0) > 0;
  };
  LineReader input([stop](char* buf, size_t n) -> long {
    while (true) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stop, POLLIN, 0}};
      if (::poll(fds, stop >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) return -1;
      if (fds[1].revents & POLLIN) return 0;
      if (!fds[0].revents) continue;
      ssize_t got = ::read(STDIN_FILENO, buf, n);
      if (got < 0 && errno == EINTR) continue;
      return static_cast<long>(got);
    }
  });
  std::string line;
  for (auto status = input.next(line); status != LineReader::Status::end && !stopped(); status = input.next(line)) {
    if (status == LineReader::Status::too_long) {
      answer_bad_line(app, "invalid JSON line: longer than " + std::to_string(kMaxLineBytes >> 20) + " MiB");
      continue;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = read_call_line(line);
    if (!parsed) {
      answer_bad_line(app, parsed.error());
      continue;
    }
    Invoke call;
    call.cmd = std::move(parsed->cmd);
    call.payload.value = std::move(parsed->args);
    call.app = app;
    call.reply = Reply([id_text = std::move(parsed->id_text)](bool ok, std::string text) {
      write_line(reply_envelope(id_text, ok, text), true);
    });
    dispatch(std::move(call));
  }
  // At the end of the input what runs is waited for, until an end signal asks to cancel it.
  while (!stopped() && !wait_for_tasks(*app.raw(), std::chrono::milliseconds(100))) {
  }
  end_application(app);
  return 0;
}

}  // namespace tovenal_desktop_lib::shell
