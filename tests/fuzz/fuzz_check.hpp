#pragma once
// What every fuzz target asserts of the texts it makes: written as JSON they are valid UTF-8
// JSON that reads back as the same value.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/json.hpp"

namespace tovenal_desktop_lib::fuzz {

[[noreturn]] inline void broken(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size() > 400 ? 400 : text.size()), text.data());
  std::abort();
}

// The writer's output for `v` parses back (the reader refuses ill-formed UTF-8).
template <class J>
inline void check_written(const J& v) {
  std::string text = records::serialize_json(v);
  auto back = records::parse_json(text);
  if (!back) broken("the writer's output does not parse", back.error());
  if (records::serialize_json(*back) != records::serialize_json(json(v))) broken("the output reads back changed", text);
}

inline void check_text(std::string_view s) {
  auto back = records::parse_json(records::quote_json_string(s));
  if (!back || !back->is_string()) broken("a text written as JSON does not parse", s);
}

}  // namespace tovenal_desktop_lib::fuzz
