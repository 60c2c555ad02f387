#pragma once
// Reading command arguments by key, with the exact error texts that the interface receives.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret.hpp"
#include "records/json.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib::args {

// "invalid args `KEY` for command `CMD`: MESSAGE"
std::string invalid_args(std::string_view cmd, std::string_view key, std::string_view message);

// The member under `key`, or the reader message for a missing key or a bytes payload.
Result<const json*> member(const shell::Invoke& call, std::string_view key);

Result<std::string> text(const shell::Invoke& call, std::string_view key);
// A text argument that is a credential, held as a Secret from the moment it is read.
Result<platform::Secret> secret(const shell::Invoke& call, std::string_view key);
Result<std::optional<std::string>> optional_text(const shell::Invoke& call, std::string_view key);
Result<bool> boolean(const shell::Invoke& call, std::string_view key);
Result<int64_t> i64(const shell::Invoke& call, std::string_view key);
Result<std::vector<int64_t>> i64_list(const shell::Invoke& call, std::string_view key);
Result<std::vector<std::string>> text_list(const shell::Invoke& call, std::string_view key);

// Reads a record argument with its own reader; errors get the invalid-args wrapping.
template <class Reader>
auto record(const shell::Invoke& call, std::string_view key, Reader read) -> decltype(read(json())) {
  auto m = member(call, key);
  if (!m) return fail(invalid_args(call.cmd, key, m.error()));
  auto r = read(**m);
  if (!r) return fail(invalid_args(call.cmd, key, r.error()));
  return r;
}

}  // namespace tovenal_desktop_lib::args
