#pragma once
#include <chrono>

#include "config/outside_settings.hpp"
#include "platform/result.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib {

inline constexpr std::chrono::milliseconds kEndWait{10'000};
// Start-up: reads the outside settings from the environment (the pause log's clock installed,
// the record managed), assembles the shell, builds the context on its own thread, runs
// `front_end` until the end, whose wait for running tasks lasts at most `end_wait`. Returns
// the process exit status.
int run(shell::FrontEndMain front_end, std::chrono::milliseconds end_wait = kEndWait);
// The outside settings from TOVENAL_DISCOGS_API_URL, TOVENAL_CATALOG_SERVICE_URL,
// TOVENAL_BANDCAMP_URL, TOVENAL_CA_FILE and TOVENAL_TEST_PAUSE_LOG; an empty variable counts as
// unset.
config::OutsideSettings read_outside_settings(const config::VariableLookup& variable);
Result<void> setup_app(shell::AppHandle& app);
// The end of every run: running searches cancelled and their tasks waited for (at most
// `wait_limit`), so their saved searches keep the state they stopped at; a task still running
// then is named on standard error. Then the cache is closed.
void end_app(shell::AppHandle& app, std::chrono::milliseconds wait_limit);
// Start-up's check of the updater settings in the configuration, which every update command
// starts its updater from.
Result<void> check_updater_settings(const shell::AppHandle& app);

}  // namespace tovenal_desktop_lib
