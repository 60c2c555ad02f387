#pragma once
// Runs one search job the way its start command does and keeps what it sends: registered, on a
// thread of its own, under the fake clock and with the Discogs address pointed at a fake.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/outside_settings.hpp"
#include "records/json.hpp"
#include "searches/registry.hpp"
#include "support/clock_scope.hpp"
#include "support/test_app.hpp"

namespace tovenal_desktop_lib::test_support {

struct SearchJob {
  std::string discogs_base;  // the Discogs API address of the job's outside settings
  std::string id_prefix;
  std::function<void(const shell::AppHandle& app, const config::OutsideSettings& outside, const std::string& id,
                     const CancelFlag& cancel)>
      run;
  // On the test's thread while the job runs.
  std::function<void(const CancelFlag& cancel)> during = {};
  // On the job's thread for every event as it is sent.
  std::function<void(const json& event, std::atomic<bool>& cancel)> on_event = {};
  // Replaces the recording clock's pause, which it follows; it may set the job's flag.
  std::function<bool(platform::Millis, std::atomic<bool>* cancel)> sleep = {};
};

struct JobEvents {
  std::string id;
  std::vector<json> events;  // the SearchEvent objects, in order
  std::vector<platform::Millis> pauses;
  bool still_registered = true;
};

inline JobEvents run_job_collecting_events(const SearchJob& job) {
  TestApp t;
  config::OutsideSettings outside;
  outside.discogs_api_url = job.discogs_base;
  std::atomic<bool>* job_flag = nullptr;
  ClockScope clock([&](platform::Clock& c) {
    if (!job.sleep) return;
    c.sleep = [&job, &job_flag, recorded = c.sleep](platform::Millis d, const std::atomic<bool>* cancel) {
      recorded(d, nullptr);
      return job.sleep(d, job_flag) && !(cancel && cancel->load());
    };
  });
  auto reg = register_search(*t.registry, job.id_prefix, "No se pudo preparar la busqueda");
  EXPECT_TRUE(reg.ok());
  job_flag = reg->flag.get();
  JobEvents out;
  out.id = reg->id;
  std::mutex m;
  t.state->ops.emit = [&](std::string_view name, const std::string& text) {
    EXPECT_EQ(name, "discogs-search");
    json e = json::parse(text);
    EXPECT_EQ(e["search_id"], out.id);
    {
      std::lock_guard l(m);
      out.events.push_back(e);
    }
    if (job.on_event) job.on_event(e, *reg->flag);
    return true;
  };
  std::thread thread([&] { job.run(t.app, outside, reg->id, reg->flag); });
  if (job.during) job.during(reg->flag);
  thread.join();
  out.pauses = clock.taken_pauses();
  out.still_registered = t.registry->cancel_flags.count(out.id) > 0;
  return out;
}

}  // namespace tovenal_desktop_lib::test_support
