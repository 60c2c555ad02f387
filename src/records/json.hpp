#pragma once
// The JSON layer every subsystem shares: the value types, the compact writer with the system's
// number and escaping rules, and the reader helpers whose error texts reach the user.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace tovenal_desktop_lib {

// Objects of `json` keep their keys in byte order; `ordered_json` keeps insertion order and
// serves records written in declared key order.
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

namespace records {

// Appends the compact form of one double: shortest round-trip digits, plain notation for
// decimal exponents -5..15 with ".0" on integral values, e+N / e-N outside, null for NaN/inf.
void write_double(double d, std::string& out);
// Appends an integer in decimal.
void write_int(int64_t v, std::string& out);
// Appends a JSON string literal: escapes only '"', '\\' and characters below 32; an ill-formed
// UTF-8 sequence is written as U+FFFD, so the output is always valid UTF-8 JSON.
void write_string(std::string_view s, std::string& out);
void write_json(const json& v, std::string& out);
void write_json(const ordered_json& v, std::string& out);
std::string serialize_json(const json& v);
std::string serialize_json(const ordered_json& v);
std::string quote_json_string(std::string_view s);

// The deepest nesting of arrays and objects that parse_json accepts.
inline constexpr size_t kMaxJsonDepth = 512;
// Parses JSON text, refusing nesting deeper than kMaxJsonDepth; the error is the parser's
// message, with the token it quotes cut short.
Result<json> parse_json(std::string_view text);

// Parses a reply object whose "items" array may be long without ever holding it whole: each
// element goes to `on_item` as soon as it has been read and is then dropped; of an element's
// members only those named in `item_fields` are read (all when it is empty), and of the
// reply's other members only those named in `keep`. The value returned holds the kept members
// and "items" (an empty array when it was one; a later "items" replaces an earlier one, and
// `on_items` is told so before its first element). A reply that is no object gives null.
struct JsonItemsReader {
  std::vector<std::string> keep;
  std::vector<std::string> item_fields;
  std::function<void()> on_items;
  std::function<void(json&&)> on_item;
};
Result<json> parse_json_items(std::string_view text, const JsonItemsReader& reader);
// Input whose records refuse a key that occurs twice (call arguments, cached records): the value
// loses the repeat, so each object that had one carries the first repeated key under
// kRepeatedKeyMark, a key no JSON text can hold (it is not UTF-8).
inline constexpr std::string_view kRepeatedKeyMark = "\xff repeated";
Result<json> parse_json_marking_repeated_keys(std::string_view text);
// The reader message "duplicate field `KEY`" for a marked object, or null.
std::optional<std::string> repeated_key_error(const json& v);

// The member under key, or null when v is not an object or lacks it.
inline const json* json_member(const json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// Descriptions and errors in the reader's wording; a string is quoted cut to 100 bytes.
std::string describe_value(const json& v);
std::string invalid_type(const json& v, std::string_view expected);
std::string invalid_value(const json& v, std::string_view expected);
std::string invalid_length(size_t n, std::string_view expected);
std::string missing_field(std::string_view key);

// Value readers by field type; errors are the reader's texts above.
Result<int64_t> read_i64(const json& v);
Result<uint64_t> read_u64(const json& v);
Result<double> read_f64(const json& v);
Result<bool> read_bool(const json& v);
Result<std::string> read_string(const json& v);
Result<std::vector<std::string>> read_string_list(const json& v);
Result<std::vector<int64_t>> read_i64_list(const json& v);
// Optional fields: null gives none, anything else is read as the inner type.
Result<std::optional<int64_t>> read_opt_i64(const json& v);
Result<std::optional<double>> read_opt_f64(const json& v);
Result<std::optional<std::string>> read_opt_string(const json& v);

}  // namespace records
}  // namespace tovenal_desktop_lib
