/*
 * Reads typed arguments out of a command call and turns each failure into a message naming the
 * command and the key. The typed readers pass a matching record reader to one shared template,
 * which finds the value, converts it and wraps an error from either step. Two add something of
 * their own: the secret reader builds on the text reader, and the optional one first settles the
 * case of an absent key.
 */
#include "app/args.hpp"

namespace tovenal_desktop_lib::args {

std::string invalid_args(std::string_view cmd, std::string_view key, std::string_view message) {
  std::string s = "invalid args `";
  s += key;
  s += "` for command `";
  s += cmd;
  s += "`: ";
  s += message;
  return s;
}

// On success the pointer refers to a value inside the call's payload, so it must not outlive the
// call. The bytes case is checked first, as such a payload has no keys to look up.
Result<const json*> member(const shell::Invoke& call, std::string_view key) {
  if (call.payload.bytes)
    return fail("command " + call.cmd + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  if (const json* m = records::json_member(call.payload.value, key)) return m;
  return fail("command " + call.cmd + " missing required key " + std::string(key));
}

namespace {
template <class T, class F>
Result<T> read_member(const shell::Invoke& call, std::string_view key, F read) {
  auto m = member(call, key);
  if (!m) return fail(invalid_args(call.cmd, key, m.error()));
  Result<T> r = read(**m);
  if (!r) return fail(invalid_args(call.cmd, key, r.error()));
  return r;
}
}  // namespace

Result<std::string> text(const shell::Invoke& call, std::string_view key) {
  return read_member<std::string>(call, key, records::read_string);
}

// The error is passed on as it is, because text has already added the command and key.
Result<platform::Secret> secret(const shell::Invoke& call, std::string_view key) {
  auto t = text(call, key);
  if (!t) return std::move(t).take_error();
  return platform::Secret(std::move(*t));
}

// An absent key, or a payload that is not an object, is a success with no value. A bytes payload
// skips that shortcut and fails in member like any other argument.
Result<std::optional<std::string>> optional_text(const shell::Invoke& call, std::string_view key) {
  if (!call.payload.bytes) {
    const json& v = call.payload.value;
    if (!v.is_object() || !v.contains(key)) return std::optional<std::string>{};
  }
  return read_member<std::optional<std::string>>(call, key, records::read_opt_string);
}

Result<bool> boolean(const shell::Invoke& call, std::string_view key) {
  return read_member<bool>(call, key, records::read_bool);
}

Result<int64_t> i64(const shell::Invoke& call, std::string_view key) {
  return read_member<int64_t>(call, key, records::read_i64);
}

Result<std::vector<int64_t>> i64_list(const shell::Invoke& call, std::string_view key) {
  return read_member<std::vector<int64_t>>(call, key, records::read_i64_list);
}

Result<std::vector<std::string>> text_list(const shell::Invoke& call, std::string_view key) {
  return read_member<std::vector<std::string>>(call, key, records::read_string_list);
}

}  // namespace tovenal_desktop_lib::args
