#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "config/app_config.hpp"
#include "app/command_table.hpp"
#include "searches/registry.hpp"
#include "platform/clock.hpp"
#include "platform/credentials.hpp"
#include "platform/folders.hpp"
#include "search_cache/db.hpp"
#include "shell/opener.hpp"
#include "updates/updater.hpp"

namespace tovenal_desktop_lib {
namespace {

struct ContextJob {
  config::EmbeddedAssetSet assets;
  Result<config::AppContext> context = fail("the generated application context was not built");
};

void* context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  config::run_app_context_builder(job->assets, &job->context);
  return nullptr;
}

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

config::OutsideSettings read_outside_settings(const config::VariableLookup& variable) {
  auto value = [&](const char* name) {
    const char* v = variable(name);
    return std::string(v ? v : "");
  };
  config::OutsideSettings s;
  if (std::string api = value("TOVENAL_DISCOGS_API_URL"); !api.empty()) s.discogs_api_url = std::move(api);
  while (!s.discogs_api_url.empty() && s.discogs_api_url.back() == '/') s.discogs_api_url.pop_back();
  s.catalog_service_url = value("TOVENAL_CATALOG_SERVICE_URL");
  s.bandcamp_url = value("TOVENAL_BANDCAMP_URL");
  s.ca_file = value("TOVENAL_CA_FILE");
  s.pause_log = value("TOVENAL_TEST_PAUSE_LOG");
  return s;
}

Result<void> check_updater_settings(const shell::AppHandle& app) {
  TOVENAL_CHECK(updates::updater_builder(app.context()));
  return {};
}

Result<void> setup_app(shell::AppHandle& app) {
  std::string folder;
  if (auto dir = platform::local_data_dir()) folder = *dir + "/" + app.context().identifier;
  else folder = platform::private_temp_dir();
  std::shared_ptr<search_cache::SearchCacheDb> cache = search_cache::open_search_cache(folder);
  // A cache that is already managed stays; the new connection closes with `cache`.
  (void)app.manage(cache);
  TOVENAL_CHECK(check_updater_settings(app));
  (void)app.set_window_title("main", "TOVENAL");
  return {};
}

void end_app(shell::AppHandle& app, std::chrono::milliseconds wait_limit) {
  if (auto registry = app.state<SearchRegistry>()) cancel_all_searches(*registry);
  // A store that does not answer holds no call past the end.
  platform::end_store_calls();
  // A cancelled search ends within a second, its saved search written as it stopped; a task
  // that does not end in time is not waited for, but cannot write half a change either: the
  // cache closes between two of its operations, and the process ends without it (run_app).
  if (!shell::wait_for_tasks(*app.raw(), wait_limit))
    for (const auto& name : shell::running_tasks(*app.raw()))
      std::fprintf(stderr, "%s still runs %lld ms after the end began; the program ends without it\n",
                   name.c_str(), static_cast<long long>(wait_limit.count()));
  if (auto cache = app.state<search_cache::SearchCacheDb>()) search_cache::close_connection(*cache);
}

int run(shell::FrontEndMain front_end, std::chrono::milliseconds end_wait) {
  auto outside = std::make_shared<config::OutsideSettings>(read_outside_settings(std::getenv));
  platform::install_pause_log_clock(outside->pause_log);
  shell::Builder builder;
  // Link interception on: clicked external links open with the system's handler.
  builder.plugin(shell::url_opener_plugin(true));
  builder.manage(std::make_shared<SearchRegistry>());
  builder.manage(std::move(outside));
  builder.setup = setup_app;
  builder.end = [end_wait](shell::AppHandle& app) { end_app(app, end_wait); };
  builder.dispatcher = invoke_handler;

  ContextJob job{config::embedded_asset_set()};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // A fixed 8 MiB, the usual main-thread size: building the context then does not depend on
  // the caller's stack limit (ulimit -s) or on the thread library's default.
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attr, context_thread, &job) != 0) fatal("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.context) fatal("the generated application context failed during its creation: " + job.context.error());

  auto context = std::make_shared<const config::AppContext>(std::move(job.context).value());
  auto result = shell::run_app(std::move(builder), context, front_end);
  if (!result) fatal("error while running the application: " + result.error());
  return *result;
}

}  // namespace tovenal_desktop_lib
