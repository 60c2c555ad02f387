#include "searches/start_search.hpp"

#include "platform/clock.hpp"

namespace tovenal_desktop_lib {

Result<std::string> start_search_job(const shell::AppHandle& app, SearchRegistry& registry, std::string_view prefix,
                                     std::string_view broken_text, SearchJob job, const PrepareSearch& prepare) {
  // Search ids are milliseconds since the epoch: a clock set before it has no such number,
  // and the command refuses with the text the interface already knows for that case.
  if (platform::now_millis() < 0) return fail("second time provided was later than self");
  TOVENAL_TRY(reg, register_search(registry, prefix, broken_text));
  if (prepare) {
    if (auto ready = prepare(reg.id); !ready) {
      unregister_search(registry, reg.id, reg.flag);
      return std::move(ready).take_error();
    }
  }
  app.spawn([job = std::move(job), id = reg.id, flag = reg.flag]() mutable { job(std::move(id), std::move(flag)); });
  return reg.id;
}

}  // namespace tovenal_desktop_lib
