#pragma once
// Search events as one line each, so a test can list the whole stream it expects:
// "item 3 Release 7", "status {...}", "done {...}" (payloads in compact JSON).
#include <cstdint>
#include <string>

#include "records/json.hpp"

namespace tovenal_desktop_lib::test_support {

// `event` is a SearchEvent: {"search_id", "event", "payload"}.
inline std::string summary(const json& event) {
  const json& p = event["payload"];
  if (event["event"] == "item") return "item " + p["idx"].dump() + " " + p["card"]["title"].get<std::string>();
  return event["event"].get<std::string>() + " " + p.dump();
}

inline std::string status(int64_t found, int64_t page, int64_t processed, int64_t total) {
  return "status " + json{{"found", found}, {"page", page}, {"processed", processed}, {"total_pages", total}}.dump();
}
inline std::string status(int64_t found, int64_t page, int64_t processed, int64_t total, const std::string& message) {
  return "status " +
         json{{"found", found}, {"message", message}, {"page", page}, {"processed", processed}, {"total_pages", total}}
             .dump();
}
inline std::string done(int64_t found, int64_t processed, const std::string& reason) {
  return "done " + json{{"found", found}, {"processed", processed}, {"reason", reason}}.dump();
}
// The end of a search that could not check `unchecked` of the results it examined.
inline std::string done(int64_t found, int64_t processed, const std::string& reason, int64_t unchecked) {
  return "done " + json{{"found", found}, {"processed", processed}, {"reason", reason}, {"unchecked", unchecked}}.dump();
}
inline std::string error_end(const std::string& message) {
  return "done " + json{{"message", message}, {"reason", "error"}}.dump();
}
// The fakes title their generated releases "Release N".
inline std::string item(int idx, int release) {
  return "item " + std::to_string(idx) + " Release " + std::to_string(release);
}

}  // namespace tovenal_desktop_lib::test_support
