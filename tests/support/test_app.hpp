#pragma once
// An application for command tests: managed registry, captured events and replies.
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/outside_settings.hpp"
#include "app/command_table.hpp"
#include "searches/registry.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib::test_support {

struct TestApp {
  std::shared_ptr<shell::AppState> state = std::make_shared<shell::AppState>();
  shell::AppHandle app{state};
  std::shared_ptr<SearchRegistry> registry = std::make_shared<SearchRegistry>();
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> events;

  TestApp() {
    state->context = std::make_shared<config::AppContext>(*config::build_app_context({}));
    state->dispatcher = invoke_handler;
    app.manage(registry);
    app.install_front_end({.emit = [this](std::string_view name, const std::string& payload) {
      std::lock_guard l(m);
      events.emplace_back(std::string(name), payload);
      return true;
    }});
  }

  // The outside settings the commands hand down, as start-up manages them.
  void manage_outside(config::OutsideSettings outside) {
    app.manage(std::make_shared<config::OutsideSettings>(std::move(outside)));
  }

  struct Answer {
    bool ok = false;
    std::string text;  // JSON text on success, the message on failure
  };

  // Calls a command the way a front end does and returns its answer once it arrives.
  Answer call(const std::string& cmd, json args, bool bytes = false) {
    auto answer = std::make_shared<Answer>();
    auto done = std::make_shared<std::promise<void>>();
    shell::Invoke inv;
    inv.cmd = cmd;
    inv.payload.value = std::move(args);
    inv.payload.bytes = bytes;
    inv.app = app;
    inv.reply = shell::Reply([answer, done](bool ok, std::string text) {
      *answer = {ok, std::move(text)};
      done->set_value();
    });
    shell::dispatch(std::move(inv));
    done->get_future().wait();
    return *answer;
  }
};

}  // namespace tovenal_desktop_lib::test_support
