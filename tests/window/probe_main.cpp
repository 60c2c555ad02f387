// The program's start-up with the fixture interface and a few probe commands, for the tests in
// the real web view. Lines on standard output: "probe-report <json>" for each report of the
// page, "opened <url>" for each address the URL opener was asked to open, and "flood <n>" as
// the flood below goes on. A line "ping" on standard input sends the page a "bandcamp-search"
// event from a thread of its own, a line "crash" ends the web process as a crash would, and a
// line "hold" starts a task that never ends (it says "held"), which the end's wait then waits for.
// TOVENAL_PROBE_PAGE names a page the fixture goes on to.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "config/app_config.hpp"
#include "app/command_table.hpp"
#include "searches/events.hpp"
#include "searches/registry.hpp"
#include "app/run.hpp"
#include "shell/opener.hpp"
#include "window/window.hpp"

namespace tovenal_desktop_lib::config {
EmbeddedAssetSet fixture_asset_set();
}

using namespace tovenal_desktop_lib;

namespace {

std::mutex out_mutex;
// Joined once the window is gone: an emitter left waiting would keep the probe from ending.
std::thread flood;

void out_line(const std::string& s) {
  std::lock_guard l(out_mutex);
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Replies and events come from task threads here, as they do for the program's own jobs.
bool probe_dispatch(shell::Invoke& call) {
  if (call.cmd == "probe_echo") {
    call.app.spawn(call.cmd, [call] { call.reply.ok_json(records::serialize_json(call.payload.value)); });
    return true;
  }
  if (call.cmd == "probe_emit") {
    std::string id = call.payload.value.value("searchId", "");
    call.app.spawn(call.cmd, [call, id] {
      emit_discogs_search_event(call.app, id, "status", json{{"message", "probe"}, {"done", 1}});
      call.reply.ok_json("null");
    });
    return true;
  }
  if (call.cmd == "probe_config") {
    const char* port = std::getenv("TOVENAL_PROBE_PORT");
    const char* page = std::getenv("TOVENAL_PROBE_PAGE");
    call.reply.ok_json(records::serialize_json(json{{"port", port ? std::atoi(port) : 9}, {"page", page ? page : ""}}));
    return true;
  }
  // {count, pad, searchId}: `count` events {seq, pad: `pad` x's}, alternately on the two
  // channels, then the reply.
  if (call.cmd == "probe_burst") {
    call.app.spawn(call.cmd, [call] {
      const json& a = call.payload.value;
      int count = a.value("count", 0);
      std::string id = a.value("searchId", ""), pad(a.value("pad", size_t(0)), 'x');
      for (int i = 0; i < count; ++i) {
        json p{{"seq", i}, {"pad", pad}};
        if (i % 2) emit_bandcamp_search_event(call.app, id, "item", std::move(p));
        else emit_discogs_search_event(call.app, id, "item", std::move(p));
      }
      call.reply.ok_json(std::to_string(count));
    });
    return true;
  }
  // {count, pad}: replies, then emits `count` events of `pad` bytes, saying how far it got.
  if (call.cmd == "probe_flood" && !flood.joinable()) {
    int count = call.payload.value.value("count", 0);
    std::string pad(call.payload.value.value("pad", size_t(0)), 'x');
    call.reply.ok_json("null");
    flood = std::thread([app = call.app, count, pad] {
      int i = 0;
      for (; i < count; ++i) {
        if (i % 100 == 0) out_line("flood " + std::to_string(i));
        emit_discogs_search_event(app, "flood", "item", json{{"seq", i}, {"pad", pad}});
      }
      out_line("flood " + std::to_string(i));
    });
    return true;
  }
  if (call.cmd == "probe_report") {
    out_line("probe-report " + records::serialize_json(call.payload.value));
    call.reply.ok_json("null");
    return true;
  }
  return invoke_handler(call);
}

}  // namespace

int main() {
  auto context = config::build_app_context(config::fixture_asset_set());
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 101;
  }
  shell::Builder builder;
  builder.plugin(shell::url_opener_plugin(true, [](const std::string& url) -> Result<void> {
    out_line("opened " + url);
    return {};
  }));
  builder.manage(std::make_shared<SearchRegistry>());
  builder.setup = [](shell::AppHandle& app) -> Result<void> {
    std::thread([app] {
      std::string line;
      while (std::getline(std::cin, line))
        if (line == "ping") emit_bandcamp_search_event(app, "ping", "status", json{{"message", "ping"}});
        else if (line == "crash") shell::end_web_process_for_tests();
        else if (line == "hold") {
          app.spawn("probe_hold", [] {
            while (true) ::pause();
          });
          out_line("held");
        }
    }).detach();
    return setup_app(app);
  };
  builder.end = [](shell::AppHandle& app) { end_app(app, kEndWait); };
  builder.dispatcher = probe_dispatch;
  auto r = shell::run_app(std::move(builder), std::make_shared<const config::AppContext>(std::move(*context)),
                          shell::run_window);
  if (flood.joinable()) flood.join();
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return 101;
  }
  return *r;
}
