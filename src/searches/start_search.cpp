/*
 * Registers a search, runs the optional preparation and then spawns the job, so the job never
 * starts before its preparation has succeeded.
 */
#include "searches/start_search.hpp"

#include "platform/clock.hpp"

namespace tovenal_desktop_lib {

Result<std::string> start_search_job(const shell::AppHandle& app, SearchRegistry& registry, std::string_view prefix,
                                     std::string_view broken_text, SearchJob job, const PrepareSearch& prepare) {
  if (platform::now_millis() < 0) return fail(std::string(kClockBeforeEpochText));
  TOVENAL_TRY(reg, register_search(registry, prefix, broken_text));
  if (prepare) {
    if (auto ready = prepare(reg.id); !ready) {
      // Takes the registration back, as no job will run under this id.
      unregister_search(registry, reg.id, reg.flag);
      return std::move(ready).take_error();
    }
  }
  // The id and flag are copied, since the id is still returned below. The job moves them out, so
  // this closure is good for one call.
  app.spawn(reg.id, [job = std::move(job), id = reg.id, flag = reg.flag]() mutable { job(std::move(id), std::move(flag)); });
  return reg.id;
}

}  // namespace tovenal_desktop_lib
