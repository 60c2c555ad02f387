/*
 * Writes JSON values as text and parses text into values, refusing input nested deeper than
 * kMaxJsonDepth. Writing is one recursive walk that appends to the caller's buffer and leaves
 * strings and floats to their own writers. Parsing drives one of three SAX handlers through
 * run_sax: a plain tree builder, one that also marks repeated keys, and a streamer that hands out
 * list elements one by one. The typed readers then turn parsed values into C++ ones, or into an
 * error text that says what was found and what was expected.
 */
#include "records/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/utf8.hpp"

namespace tovenal_desktop_lib::records {

// The longest 64-bit integer takes 20 characters with its sign, so the buffer cannot run short.
// to_chars adds no terminator; the returned pointer marks the end.
void write_int(int64_t v, std::string& out) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Writes the shortest digits that read back as the same double and places the point itself. A
// finite result has a point or an exponent, so 5 is written as "5.0" and is read back as a float,
// not as an integer.
void write_double(double d, std::string& out) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // Negative zero also compares equal to 0; signbit keeps its sign in the text.
  if (d == 0) {
    out += std::signbit(d) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  // Without a precision, to_chars gives the shortest exact form: 1234.5 becomes "1.2345e+03",
  // which is split below into the digits "12345" and the exponent 3.
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, r.ptr - buf);
  bool neg = sci.front() == '-';
  if (neg) sci.remove_prefix(1);
  size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits += c;
  int exp = 0;
  // from_chars refuses a plus sign, so that one is stepped over; a minus is read as part of the
  // number.
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+'), sci.data() + sci.size(), exp);
  if (neg) out += '-';
  // Plain notation from 0.00001 up to just below 1e16; anything smaller or larger gets an
  // exponent.
  if (exp >= -5 && exp <= 15) {
    if (exp < 0) {
      out += "0.";
      // 0.0025 has the digits "25" and exponent -3, so two zeros go between the point and the
      // digits.
      out.append(static_cast<size_t>(-exp - 1), '0');
      out += digits;
    } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
      // The digits end at or before the point: 1200 is "12" with exponent 3, filled up with two
      // zeros to "1200.0".
      out += digits;
      out.append(exp + 1 - digits.size(), '0');
      out += ".0";
    } else {
      // The point falls inside the digits: "12345" with exponent 3 is cut after four of them,
      // giving "1234.5".
      out.append(digits, 0, exp + 1);
      out += '.';
      out.append(digits, exp + 1);
    }
    return;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += exp < 0 ? '-' : '+';
  // Written from the number, so the exponent loses the padding of to_chars: "1.5e-07" goes out as
  // "1.5e-7".
  out += std::to_string(exp < 0 ? -exp : exp);
}

namespace {

// Whether any of eight bytes is more than a copy: a control byte, a quote, a backslash or part of
// a multi-byte sequence. Exact as a whole, though not per byte.
bool word_needs_care(uint64_t w) {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  // Subtracting 1 from a zero byte borrows and sets its top bit, and `~x` leaves out bytes whose
  // top bit was already set. The xor in the callers' argument turns the wanted character into that
  // zero byte.
  auto any_zero = [&](uint64_t x) { return (x - ones) & ~x & highs; };
  // A borrow can also flag the byte above a real hit, but it can only start at a real hit, so the
  // yes or no for the whole word is right.
  return ((w & highs) | ((w - ones * 0x20) & ~w & highs) | any_zero(w ^ (ones * '"')) |
          any_zero(w ^ (ones * '\\'))) != 0;
}

// The same rule for single bytes. It has to agree with word_needs_care, or the result would depend
// on where a byte falls among the groups of eight.
constexpr auto kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x80; ++b) plain[b] = b != '"' && b != '\\';
  return plain;
}();

}  // namespace

void write_string(std::string_view s, std::string& out) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Most text needs no escape at all: copy such runs whole, found eight bytes at a time.
    size_t run = i;
    for (uint64_t w; run + 8 <= s.size(); run += 8) {
      // memcpy allows a load from any address. The byte order of the machine does not matter, as
      // only the answer for the whole word is used.
      std::memcpy(&w, s.data() + run, 8);
      if (word_needs_care(w)) break;
    }
    while (run < s.size() && kPlainByte[static_cast<unsigned char>(s[run])]) ++run;
    if (run > i) {
      // The byte loop above has gone on to the exact byte that needs care, or through a tail of
      // fewer than eight bytes, so the run can be copied in one piece.
      out.append(s, i, run - i);
      i = run;
      if (i == s.size()) break;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Outside text (bodies, echoes, parser messages) may be any bytes; the line stays UTF-8.
      auto st = platform::utf8_step(s, i);
      // Valid sequences are copied unescaped; an invalid one is replaced by U+FFFD, and the index
      // moves by the step's length either way.
      if (st.valid) out.append(s, i, st.length);
      else out += "\xEF\xBF\xBD";
      i += st.length;
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

namespace {
// One walk for both JSON types; the member order is the container's own, sorted for `json` and as
// inserted for `ordered_json`. It recurses once per level, which is why the parsers below limit
// the depth.
template <class J>
void write_any(const J& v, std::string& out) {
  using nlohmann::detail::value_t;
  switch (v.type()) {
    case value_t::null:
    // This state has no JSON text of its own, nor has binary below; null keeps the output well
    // formed.
    case value_t::discarded: out += "null"; break;
    case value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
    case value_t::number_integer: out += std::to_string(v.template get<int64_t>()); break;
    case value_t::number_unsigned: out += std::to_string(v.template get<uint64_t>()); break;
    case value_t::number_float: write_double(v.template get<double>(), out); break;
    case value_t::string: write_string(v.template get_ref<const std::string&>(), out); break;
    case value_t::binary: out += "null"; break;
    case value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        write_any(e, out);
      }
      out += ']';
      break;
    }
    case value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        write_string(it.key(), out);
        out += ':';
        write_any(it.value(), out);
      }
      out += '}';
      break;
    }
  }
}
}  // namespace

void write_json(const json& v, std::string& out) { write_any(v, out); }
void write_json(const ordered_json& v, std::string& out) { write_any(v, out); }
std::string serialize_json(const json& v) {
  std::string s;
  write_any(v, s);
  return s;
}
std::string serialize_json(const ordered_json& v) {
  std::string s;
  write_any(v, s);
  return s;
}
std::string quote_json_string(std::string_view s) {
  std::string out;
  write_string(s, out);
  return out;
}

namespace {

// The parser's message quotes the token it stopped at, which may be the whole input.
std::string parse_error_text(std::string_view what) {
  constexpr std::string_view mark = "last read: '";
  size_t at = what.find(mark);
  // A message that quotes no token is only cut to length.
  if (at == std::string_view::npos) return platform::excerpt(what, 300);
  size_t from = at + mark.size();
  // Searches from the end, since the token may hold quotes itself. If no closing quote follows,
  // the one found is the mark's own, just before `from`, and the rest of the message is taken as
  // the token.
  size_t to = what.rfind('\'');
  std::string_view token = to != std::string_view::npos && to >= from ? what.substr(from, to - from) : what.substr(from);
  return std::string(what.substr(0, from)) + platform::excerpt(token, 40) + "'";
}

// The DOM builder with a depth count: input nested deeper than the limit is refused before any
// recursive code of ours (the writer, the readers) can meet it.
struct DepthLimitedBuilder : nlohmann::detail::json_sax_dom_parser<json> {
  using Base = nlohmann::detail::json_sax_dom_parser<json>;
  // `true` lets the base throw on a parse error, which run_sax catches and turns into a failure.
  explicit DepthLimitedBuilder(json& root) : Base(root, true) {}
  size_t depth = 0;
  bool too_deep = false;
  bool enter() {
    // A depth equal to the limit is still accepted. Returning false stops the parser, and
    // `too_deep` tells run_sax why.
    if (++depth <= kMaxJsonDepth) return true;
    too_deep = true;
    return false;
  }
  // `enter` runs first, so the base never opens a container that is beyond the limit.
  bool start_object(std::size_t n) { return enter() && Base::start_object(n); }
  bool start_array(std::size_t n) { return enter() && Base::start_array(n); }
  bool end_object() {
    --depth;
    return Base::end_object();
  }
  bool end_array() {
    --depth;
    return Base::end_array();
  }
};

// Notes the keys of every open object and marks an object at its first repeated key.
struct RepeatMarkingBuilder : DepthLimitedBuilder {
  using DepthLimitedBuilder::DepthLimitedBuilder;
  struct Level {
    std::unordered_set<std::string> keys;
    bool marked = false;
  };
  std::vector<Level> objects;  // one per open object; arrays add none
  bool start_object(std::size_t n) {
    objects.emplace_back();
    return DepthLimitedBuilder::start_object(n);
  }
  bool end_object() {
    objects.pop_back();
    return DepthLimitedBuilder::end_object();
  }
  bool key(std::string& k) {
    Level& level = objects.back();
    // insert reports false for a key already seen in this object. Objects nested inside have their
    // own Level, so the same key there is no repeat.
    if (!level.keys.insert(k).second && !level.marked) {
      level.marked = true;
      std::string mark(kRepeatedKeyMark);
      std::string first = k;
      // Adds a member named kRepeatedKeyMark whose value is the repeated key, then goes on with
      // the key as usual. {"a":1,"a":2} thus ends up with the mark holding "a" and with "a" set to
      // 2.
      if (!Base::key(mark) || !Base::string(first)) return false;
    }
    return Base::key(k);
  }
};

// The SAX side of parse_json_items. Values are either dropped unread, built whole (a kept
// member, one element at a time) or walked through (the reply object, the items array).
struct ItemsStreamer {
  using Dom = nlohmann::detail::json_sax_dom_parser<json>;
  // Held by reference, so the reader and its callbacks must outlive the streamer.
  const JsonItemsReader& reader;
  json root;  // null unless the reply is an object
  // Containers open at present, dropped ones included.
  size_t depth = 0;
  bool too_deep = false;
  bool in_items = false;
  std::string member;  // the reply's member whose value comes next
  // Dropping: events are ignored until the depth is back at drop_at.
  bool dropping = false;
  // The depth outside the dropped container: one that opens inside the reply object raises the
  // depth to 2, sets this to 1, and is over when the depth is 1 again. build_at works the same
  // way.
  size_t drop_at = 0;
  bool drop_next = false;  // the next value, whatever it is, is dropped
  // Building: events go to `dom` until the depth is back at build_at.
  json built;
  std::optional<Dom> dom;
  size_t build_at = 0;
  bool building_element = false;

  explicit ItemsStreamer(const JsonItemsReader& r) : reader(r) {}

  static bool named(const std::vector<std::string>& names, std::string_view key) {
    return std::find(names.begin(), names.end(), key) != names.end();
  }

  // Where a value that starts at the current depth goes.
  enum class Goal { Drop, Top, Items, Build, Element };
  // Expects `depth` to count only the containers around the value. For {"items":[{}],"total":3}
  // the outer object is Top at depth 0, the list is Items at 1, its element is Element at 2, and
  // "total" at 1 is Build only if the reader keeps it.
  Goal goal_of_value(bool container_is_array) {
    if (depth == 0) return Goal::Top;
    if (depth == 1 && root.is_object()) {
      if (member == "items") {
        if (container_is_array) return Goal::Items;
        // Not a list: it replaces any earlier "items", and no caller reads it.
        root.erase("items");
        // Signals a fresh start here too, since elements handed out earlier belong to a list that
        // has now been replaced.
        if (reader.on_items) reader.on_items();
        return Goal::Drop;
      }
      return named(reader.keep, member) ? Goal::Build : Goal::Drop;
    }
    if (depth == 2 && in_items) return Goal::Element;
    return Goal::Drop;
  }

  void finish_built() {
    // The builder refers to `built`, so it is ended before the value is moved away.
    dom.reset();
    if (building_element) {
      if (reader.on_item) reader.on_item(std::move(built));
    } else {
      // A kept member that comes twice ends with its later value.
      root[member] = std::move(built);
    }
    // A moved-from value should not be relied on; the next build starts from null.
    built = json();
  }

  // A scalar value.
  bool scalar(json v) {
    if (dropping) return true;
    if (dom) {
      // The key was held back from the builder, so its value has to be held back as well.
      if (drop_next) {
        drop_next = false;
        return true;
      }
      return feed_scalar(std::move(v));
    }
    switch (goal_of_value(false)) {
      case Goal::Build:
        root[member] = std::move(v);
        return true;
      case Goal::Element:
        // A scalar list element needs no builder and is handed over at once.
        if (reader.on_item) reader.on_item(std::move(v));
        return true;
      default:
        return true;  // a scalar reply, a member not kept
    }
  }
  // Passes a scalar on to the open builder as the event it came from. Containers do not come this
  // way, so what remains for the default case is a string.
  bool feed_scalar(json v) {
    switch (v.type()) {
      case json::value_t::null: return dom->null();
      case json::value_t::boolean: return dom->boolean(v.get<bool>());
      case json::value_t::number_integer: return dom->number_integer(v.get<int64_t>());
      case json::value_t::number_unsigned: return dom->number_unsigned(v.get<uint64_t>());
      case json::value_t::number_float: return dom->number_float(v.get<double>(), "");
      default: return dom->string(v.get_ref<std::string&>());
    }
  }

  bool start(bool is_array, std::size_t n) {
    // Counted before the dropping test, so parts that are skipped fall under the depth limit too.
    if (++depth > kMaxJsonDepth) {
      too_deep = true;
      return false;
    }
    if (dropping) return true;
    if (dom) {
      // Here a whole container is skipped inside an element being built. The builder stays open
      // and takes up again with the next key once the depth is back at drop_at.
      if (drop_next) {
        drop_next = false;
        dropping = true;
        drop_at = depth - 1;
        return true;
      }
      return is_array ? dom->start_array(n) : dom->start_object(n);
    }
    // The new container is already counted, but goal_of_value needs the depth around it.
    --depth;
    Goal goal = goal_of_value(is_array);
    ++depth;
    switch (goal) {
      case Goal::Top:
        // A reply that is a list is dropped whole, and `root` stays null.
        if (is_array) break;
        root = json::object();
        return true;
      case Goal::Items:
        in_items = true;
        // Stays empty, as elements go to on_item only; its presence tells that a list was there. A
        // second "items" list starts over and calls on_items again.
        root["items"] = json::array();
        if (reader.on_items) reader.on_items();
        return true;
      case Goal::Build:
      case Goal::Element:
        building_element = goal == Goal::Element;
        built = json();
        // The builder writes into `built`, which therefore has to be reset first and must stay in
        // place until finish_built.
        dom.emplace(built, true);
        build_at = depth - 1;
        return is_array ? dom->start_array(n) : dom->start_object(n);
      case Goal::Drop:
        break;
    }
    dropping = true;
    drop_at = depth - 1;
    return true;
  }

  bool end(bool is_array) {
    --depth;
    // Tested before `dom`, because a member can be dropped while an element is being built, and
    // the builder never saw that member's start.
    if (dropping) {
      if (depth == drop_at) dropping = false;
      return true;
    }
    if (dom) {
      bool ok = is_array ? dom->end_array() : dom->end_object();
      // Nested containers close at greater depths; only the value's own end brings the depth back
      // to build_at.
      if (ok && depth == build_at) finish_built();
      return ok;
    }
    if (depth == 1 && in_items) in_items = false;
    return true;
  }

  // nlohmann's SAX interface.
  bool null() { return scalar(nullptr); }
  bool boolean(bool b) { return scalar(b); }
  bool number_integer(int64_t v) { return scalar(v); }
  bool number_unsigned(uint64_t v) { return scalar(v); }
  bool number_float(double v, const std::string&) { return scalar(v); }
  bool string(std::string& v) { return scalar(std::move(v)); }
  bool binary(json::binary_t&) { return scalar(nullptr); }
  bool start_object(std::size_t n) { return start(false, n); }
  bool start_array(std::size_t n) { return start(true, n); }
  bool end_object() { return end(false); }
  bool end_array() { return end(true); }
  bool key(std::string& k) {
    if (dropping) return true;
    if (dom) {
      // The members of an element that nobody reads are not kept.
      if (building_element && depth == build_at + 1 && !reader.item_fields.empty() && !named(reader.item_fields, k)) {
        // Filters the element's own keys only; whatever lies deeper in a wanted field is kept
        // whole. An empty item_fields keeps every field.
        drop_next = true;
        return true;
      }
      return dom->key(k);
    }
    // Remembered until the value comes, when goal_of_value decides by this name.
    if (depth == 1) member = k;
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    // Throwing keeps the parser's message for run_sax; returning false would leave just "invalid
    // JSON".
    throw e;
  }
};

}  // namespace

namespace {

// Runs a parse with either handler; both count their depth in `too_deep`.
template <class Sax>
Result<void> run_sax(std::string_view text, Sax& sax) {
  try {
    bool done = json::sax_parse(text.begin(), text.end(), &sax);
    // Asked before `done`, since a refused depth also makes the parse return false and would be
    // reported as plain invalid JSON.
    if (sax.too_deep) return fail("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    if (!done) return fail("invalid JSON");
  } catch (const json::exception& e) {
    return fail(parse_error_text(e.what()));
  }
  return {};
}

}  // namespace

// The callbacks run while the text is still being read, so elements may have been handed out
// before an error further on makes the call fail. Success with a null value means valid JSON that
// is not an object.
Result<json> parse_json_items(std::string_view text, const JsonItemsReader& reader) {
  ItemsStreamer streamer(reader);
  TOVENAL_CHECK(run_sax(text, streamer));
  return std::move(streamer.root);
}

Result<json> parse_json(std::string_view text) {
  json root;
  DepthLimitedBuilder builder(root);
  TOVENAL_CHECK(run_sax(text, builder));
  return root;
}

// Gives the same tree as parse_json apart from the extra mark in objects with a repeated key,
// which repeated_key_error looks for.
Result<json> parse_json_marking_repeated_keys(std::string_view text) {
  json root;
  RepeatMarkingBuilder builder(root);
  TOVENAL_CHECK(run_sax(text, builder));
  return root;
}

// Looks at this one object only; objects nested in it carry their own marks and need their own
// call.
std::optional<std::string> repeated_key_error(const json& v) {
  const json* mark = json_member(v, kRepeatedKeyMark);
  if (!mark || !mark->is_string()) return std::nullopt;
  return "duplicate field `" + mark->get<std::string>() + "`";
}

// Strings are cut and containers are only named, so that an error text stays short however large
// the value is.
std::string describe_value(const json& v) {
  using nlohmann::detail::value_t;
  switch (v.type()) {
    case value_t::null: return "null";
    case value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case value_t::number_float: {
      std::string s = "floating point `";
      write_double(v.get<double>(), s);
      return s + "`";
    }
    case value_t::string: return "string " + quote_json_string(platform::excerpt(v.get_ref<const std::string&>(), 100));
    case value_t::array: return "sequence";
    case value_t::object: return "map";
    default: return "null";
  }
}

// For a value of the wrong kind: the text "x" read as an integer gives: invalid type: string "x",
// expected i64.
std::string invalid_type(const json& v, std::string_view expected) {
  return "invalid type: " + describe_value(v) + ", expected " + std::string(expected);
}
// For the right kind outside the range, such as 9223372036854775808 for an i64 or -1 for a u64.
std::string invalid_value(const json& v, std::string_view expected) {
  return "invalid value: " + describe_value(v) + ", expected " + std::string(expected);
}
std::string invalid_length(size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}
std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

Result<int64_t> read_i64(const json& v) {
  // is_number_integer is true for unsigned values too, so they are left to the range check below.
  // Unlike json_to_i64, this reader takes no text.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
    return fail(invalid_value(v, "i64"));
  }
  return fail(invalid_type(v, "i64"));
}

Result<uint64_t> read_u64(const json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    // A signed value that is not negative is accepted, as the JSON type keeps signed and unsigned
    // integers apart even when they are equal.
    if (i >= 0) return static_cast<uint64_t>(i);
    return fail(invalid_value(v, "u64"));
  }
  return fail(invalid_type(v, "u64"));
}

Result<double> read_f64(const json& v) {
  // Integers count as well and are converted; very large ones may be rounded.
  if (v.is_number()) return v.get<double>();
  return fail(invalid_type(v, "f64"));
}

Result<bool> read_bool(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  return fail(invalid_type(v, "a boolean"));
}

Result<std::string> read_string(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  return fail(invalid_type(v, "a string"));
}

Result<std::vector<std::string>> read_string_list(const json& v) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    // One wrong element fails the whole list, whereas json_string_array skips it.
    if (!e.is_string()) return fail(invalid_type(e, "a string"));
    out.push_back(e.get<std::string>());
  }
  return out;
}

Result<std::vector<int64_t>> read_i64_list(const json& v) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<int64_t> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(TOVENAL_TRY_VALUE(read_i64(e)));
  return out;
}

Result<std::optional<int64_t>> read_opt_i64(const json& v) {
  // Null is a success without a value, so a caller can tell it from a wrong type, which is an
  // error. The two readers below keep the same rule.
  if (v.is_null()) return std::optional<int64_t>{};
  return std::optional<int64_t>(TOVENAL_TRY_VALUE(read_i64(v)));
}

Result<std::optional<double>> read_opt_f64(const json& v) {
  if (v.is_null()) return std::optional<double>{};
  return std::optional<double>(TOVENAL_TRY_VALUE(read_f64(v)));
}

Result<std::optional<std::string>> read_opt_string(const json& v) {
  if (v.is_null()) return std::optional<std::string>{};
  return std::optional<std::string>(TOVENAL_TRY_VALUE(read_string(v)));
}

}  // namespace tovenal_desktop_lib::records
