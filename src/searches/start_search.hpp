#pragma once
// What every start command does once it has read its arguments and credentials: a new search
// id, its cancel flag in the registry, the job spawned, the id answered.
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "searches/registry.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib {

// A start refuses with this text when the clock is set before the epoch: search ids are its
// milliseconds, and the interface already knows the text.
inline constexpr std::string_view kClockBeforeEpochText = "second time provided was later than self";

using SearchJob = std::function<void(std::string search_id, CancelFlag cancel)>;
// Runs once the id is registered and before the job is spawned; when it fails, the id leaves
// the registry again and no job runs.
using PrepareSearch = std::function<Result<void>(const std::string& search_id)>;

// `prefix` starts the id; `broken_text` is the command's message for a broken registry lock.
Result<std::string> start_search_job(const shell::AppHandle& app, SearchRegistry& registry, std::string_view prefix,
                                     std::string_view broken_text, SearchJob job, const PrepareSearch& prepare = {});

}  // namespace tovenal_desktop_lib
