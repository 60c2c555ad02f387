#include <unistd.h>

#include <cstdio>

#include "app/command_table.hpp"
#include "config/app_config.hpp"
#include "updates/check.hpp"
#include "updates/install.hpp"

namespace tovenal_desktop_lib {
namespace {

void run_check_app_update(shell::Invoke& call) {
  CommandCancel cancel(call.app.state<SearchRegistry>(), "check_app_update-");
  answer_json_text(call, updates::check_app_update(call.app.context(), managed_outside_settings(call.app).ca_file,
                                                   cancel.flag()));
}

// The installer runs: the cache is closed under its lock, so no write is cut in half and no
// later one starts, and the program ends without waiting for anything else.
[[noreturn]] void end_for_installer(const shell::AppHandle& app) {
  if (auto cache = app.state<search_cache::SearchCacheDb>()) search_cache::close_connection(*cache);
  std::fflush(nullptr);
  ::_exit(0);
}

void run_install_app_update(shell::Invoke& call) {
  CommandCancel cancel(call.app.state<SearchRegistry>(), "install_app_update-");
  auto started =
      updates::install_app_update(call.app.context(), managed_outside_settings(call.app).ca_file, cancel.flag());
  if (!started) {
    call.reply.error(started.error());
    return;
  }
  end_for_installer(call.app);
}

const CommandDef kCommands[] = {
    {"check_app_update", Runs::task, run_check_app_update},
    {"install_app_update", Runs::task, run_install_app_update},
};

}  // namespace

std::span<const CommandDef> update_commands() { return kCommands; }

}  // namespace tovenal_desktop_lib
