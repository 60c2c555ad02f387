/*
 * Pins down the exact text of the compact JSON writer and the exact messages of the strict JSON
 * readers. Values go through serialize_json(), or straight to write_double() and
 * quote_json_string(), and the result is compared with text written out by hand. In the other
 * direction the typed readers take a parsed value and give either a result or an error that says
 * what was found and what was expected. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/json.hpp"

using namespace tovenal_desktop_lib;
using records::serialize_json;

namespace {

std::string dbl(double d) {
  std::string s;
  records::write_double(d, s);
  return s;
}

TEST(CompactWriter, Doubles) {
  // In this table 0.00001 and 1.5e15 are still written plainly, while 0.000001 and 1e16 take an
  // exponent with its sign. A whole number keeps ".0" so that it reads back as a float. NaN and
  // infinity become null because JSON has no number for them.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.5, "0.5"},
      {25.0, "25.0"},
      {100.0, "100.0"},
      {12.5, "12.5"},
      {0.25, "0.25"},
      {0.004, "0.004"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1.5e15, "1500000000000000.0"},
      {1e16, "1e+16"},
      {2.5e20, "2.5e+20"},
      {-3.75, "-3.75"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(dbl(c.value), c.text) << c.text;
}

TEST(CompactWriter, ShortestDigitsReadBack) {
  // 9007199254740993 is 2^53 + 1, which no double holds, so the value really tested is
  // 9007199254740992. The comparison below is exact, with no tolerance.
  for (double d : {0.1 + 0.2, 1e-5 * 3, 9007199254740993.0, 4.35, 1e300 / 7}) {
    std::string s = dbl(d);
    EXPECT_EQ(std::stod(s), d) << s;
  }
}

TEST(CompactWriter, StringEscapes) {
  std::string in = "a\"b\\c/d\n\t\r\b\f";
  in += '\x01';
  in += '\x1f';
  in += "\xc3\xb1\x7f";
  EXPECT_EQ(records::quote_json_string(in), "\"a\\\"b\\\\c/d\\n\\t\\r\\b\\f\\u0001\\u001f\xc3\xb1\x7f\"");
  EXPECT_EQ(records::quote_json_string(""), "\"\"");
}

// Plain runs are copied several bytes at a time: whatever needs care is found at any offset.
TEST(CompactWriter, EscapesAreFoundAnywhereInLongText) {
  // The null byte is built with std::string(1, '\0') because the literal "\0" would convert to an
  // empty string. The space is the first byte past the control range and is copied unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {std::string(1, '\0'), "\\u0000"},
      {"\x1f", "\\u001f"}, {" ", " "}, {"\x7f", "\x7f"}, {"\xc3\xb1", "\xc3\xb1"}, {"\xff", "\xEF\xBF\xBD"},
  };
  // The 26 letters give 27 places for the insert, from before the first letter to after the last.
  const std::string plain = "abcdefghijklmnopqrstuvwxyz";
  for (const auto& [in, out] : cases)
    for (size_t at = 0; at <= plain.size(); ++at) {
      std::string text = plain.substr(0, at) + in + plain.substr(at);
      EXPECT_EQ(records::quote_json_string(text), "\"" + plain.substr(0, at) + out + plain.substr(at) + "\"")
          << at << " " << out;
    }
}

TEST(CompactWriter, ValuesAndKeyOrder) {
  json v = json::object();
  v["zeta"] = 1;
  v["Alpha"] = json::array({true, false, nullptr});
  // Written as a subtraction because 9223372036854775808 does not fit long long before the minus
  // sign is applied.
  v["alpha"] = -9223372036854775807LL - 1;
  v["big"] = 18446744073709551615ULL;
  v["f"] = 2.0;
  v["\xc3\xa9"] = "x";  // non-ASCII keys sort after ASCII ones, byte by byte
  EXPECT_EQ(serialize_json(v),
            "{\"Alpha\":[true,false,null],\"alpha\":-9223372036854775808,\"big\":18446744073709551615,"
            "\"f\":2.0,\"zeta\":1,\"\xc3\xa9\":\"x\"}");

  // Unlike json, ordered_json keeps the order of insertion, and the writer follows it instead of
  // sorting.
  ordered_json o = ordered_json::object();
  o["zeta"] = 1;
  o["alpha"] = json::object();
  o["list"] = ordered_json::array();
  EXPECT_EQ(serialize_json(o), "{\"zeta\":1,\"alpha\":{},\"list\":[]}");
}

// Outside text may hold any bytes; what the writer emits is UTF-8 all the same, with one U+FFFD
// per maximal ill-formed part.
TEST(CompactWriter, IllFormedUtf8BecomesReplacementCharacters) {
  const std::string R = "\xEF\xBF\xBD";
  // E2 82 is a good start of a three-byte character, so it gives one replacement. In ED A0 80 the
  // second byte may not follow ED, so each of the three bytes is replaced separately. The literal
  // "a\xFF\xFE" "b" is split because the b would otherwise be read as another hex digit of the
  // escape.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"\xFF", R},
      {"a\xFF\xFE" "b", "a" + R + R + "b"},
      {"\xC3", R},                      // cut short at the end
      {"\xC3(", R + "("},               // cut short by an ASCII byte
      {"\xE2\x82", R},                  // one maximal subpart
      {"\xE2\x82\xAC\xE2\x82", "\xE2\x82\xAC" + R},
      {"\xED\xA0\x80", R + R + R},      // a surrogate: no prefix of it is valid
      {"\xC0\xAF", R + R},              // overlong
      {"\xF4\x90\x80\x80", R + R + R + R},
      {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
      {"\x80\"", R + "\\\""},
  };
  for (const auto& c : cases) EXPECT_EQ(records::quote_json_string(c.in), "\"" + c.out + "\"") << c.in;
  json key = json::object();
  key[std::string("k\xFF")] = std::string("v\xC3");
  EXPECT_EQ(serialize_json(key), "{\"k" + R + "\":\"v" + R + "\"}");
}

TEST(JsonReader, RefusesDeepNestingAndQuotesShortExcerpts) {
  auto nested = [](size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  EXPECT_TRUE(records::parse_json(nested(records::kMaxJsonDepth, '[', ']')));
  // The object around the arrays adds a level, so the smaller case is two past the limit. Both
  // depths must give the same short message.
  for (size_t depth : {records::kMaxJsonDepth + 1, size_t(100000)}) {
    auto r = records::parse_json("{\"id\":" + nested(depth, '[', ']') + "}");
    ASSERT_FALSE(r) << depth;
    EXPECT_EQ(r.error(), "nesting deeper than 512 levels");
  }
  std::string objects;
  for (size_t i = 0; i < records::kMaxJsonDepth + 1; ++i) objects += "{\"a\":";
  objects += "1" + std::string(records::kMaxJsonDepth + 1, '}');
  EXPECT_FALSE(records::parse_json(objects));

  // An unterminated string is the token the parser quotes: only its start is.
  auto open_string = records::parse_json("\"" + std::string(1 << 20, 'x'));
  ASSERT_FALSE(open_string);
  EXPECT_LT(open_string.error().size(), 300u) << open_string.error();
  EXPECT_NE(open_string.error().find("last read: '\"xxxxxxxxx"), std::string::npos) << open_string.error();

  std::string long_text(5000, 'y');
  EXPECT_EQ(records::read_i64(json(long_text)).error(),
            "invalid type: string \"" + std::string(100, 'y') + "...\", expected i64");
  // The cut never splits a character.
  std::string accents;
  // Sixty letters of two bytes make 120 bytes, and the excerpt keeps 100 bytes, which is 50 whole
  // letters. The limit counts bytes: counted in letters, nothing would be cut.
  for (int i = 0; i < 60; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(records::describe_value(json(accents)), "string \"" + accents.substr(0, 100) + "...\"");
}

TEST(ReaderErrors, DescriptionsAndTexts) {
  // A number of the wrong kind is an "invalid type", even a whole one like 25.0. 2^63 is an
  // integer that lies outside the range, so it is an "invalid value".
  struct Case {
    const char* json_text;
    const char* expected_i64;
  } cases[] = {
      {"null", "invalid type: null, expected i64"},
      {"true", "invalid type: boolean `true`, expected i64"},
      {"25.0", "invalid type: floating point `25.0`, expected i64"},
      {"1e3", "invalid type: floating point `1000.0`, expected i64"},
      {"\"12\"", "invalid type: string \"12\", expected i64"},
      {"\"a\\\"b\"", "invalid type: string \"a\\\"b\", expected i64"},
      {"[1]", "invalid type: sequence, expected i64"},
      {"{}", "invalid type: map, expected i64"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
  };
  for (const auto& c : cases) {
    auto r = records::read_i64(json::parse(c.json_text));
    ASSERT_FALSE(r.ok()) << c.json_text;
    EXPECT_EQ(r.error(), c.expected_i64);
  }
  EXPECT_EQ(*records::read_i64(json::parse("-9223372036854775808")), INT64_MIN);
  EXPECT_EQ(*records::read_i64(json::parse("9223372036854775807")), INT64_MAX);
  EXPECT_EQ(records::read_bool(json::parse("1")).error(), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(records::read_string(json::parse("-2")).error(), "invalid type: integer `-2`, expected a string");
  // read_f64() takes an integer but no text, unlike the tolerant json_to_f64().
  EXPECT_EQ(records::read_f64(json::parse("\"1\"")).error(), "invalid type: string \"1\", expected f64");
  EXPECT_EQ(*records::read_f64(json::parse("25")), 25.0);
  EXPECT_EQ(records::read_string_list(json::parse("[\"a\",1]")).error(),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(records::read_string_list(json::parse("\"a\"")).error(), "invalid type: string \"a\", expected a sequence");
  EXPECT_EQ(records::missing_field("year_start"), "missing field `year_start`");
  EXPECT_EQ(records::invalid_length(25, "struct SearchFilters with 32 elements"),
            "invalid length 25, expected struct SearchFilters with 32 elements");
}

}  // namespace
