/*
 * Pins down how command arguments are read from a JSON payload and how commands are found by name,
 * down to the exact error texts. The first tests call the readers directly on a hand-made call;
 * the CommandTable tests go through a TestApp, so lookup, argument reading and reply are exercised
 * together.
 */
#include <gtest/gtest.h>

#include "app/args.hpp"
#include "support/test_app.hpp"

using namespace tovenal_desktop_lib;

namespace {

// Builds a call without an application behind it. The bytes flag is set apart from the value, so a
// test can mark a payload as raw bytes while its JSON is null.
shell::Invoke make_call(std::string cmd, json payload, bool bytes = false) {
  shell::Invoke c;
  c.cmd = std::move(cmd);
  c.payload.value = std::move(payload);
  c.payload.bytes = bytes;
  return c;
}

// Fits only calls made with key k and command cmd, since both names are part of the text.
const std::string kPrefix = "invalid args `k` for command `cmd`: ";

// Each row runs one reader on one payload. The i64 rows cover the edges: the smallest 64-bit value
// is accepted, one above the largest is an invalid value, and 2e0 is refused as the floating point
// 2.0 although it is whole. A list with a wrong element reports that element, not the list.
TEST(Args, KindsAcceptAndRefuse) {
  struct Case {
    const char* kind;
    const char* payload;
    const char* error;  // after the prefix; nullptr = accepted
  } cases[] = {
      {"text", R"({"k":"a"})", nullptr},
      {"text", R"({"k":""})", nullptr},
      {"text", R"({})", "command cmd missing required key k"},
      {"text", R"({"k":null})", "invalid type: null, expected a string"},
      {"text", R"([1])", "command cmd missing required key k"},
      {"text", R"(null)", "command cmd missing required key k"},
      {"optional", R"({})", nullptr},
      {"optional", R"({"k":null})", nullptr},
      {"optional", R"({"k":"x"})", nullptr},
      {"optional", R"({"k":5})", "invalid type: integer `5`, expected a string"},
      {"boolean", R"({"k":true})", nullptr},
      {"boolean", R"({"k":"true"})", "invalid type: string \"true\", expected a boolean"},
      {"boolean", R"({})", "command cmd missing required key k"},
      {"i64", R"({"k":2})", nullptr},
      {"i64", R"({"k":-9223372036854775808})", nullptr},
      {"i64", R"({"k":2.0})", "invalid type: floating point `2.0`, expected i64"},
      {"i64", R"({"k":2e0})", "invalid type: floating point `2.0`, expected i64"},
      {"i64", R"({"k":"2"})", "invalid type: string \"2\", expected i64"},
      {"i64", R"({"k":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {"i64 list", R"({"k":[]})", nullptr},
      {"i64 list", R"({"k":[1,-2]})", nullptr},
      {"i64 list", R"({"k":[1,"2"]})", "invalid type: string \"2\", expected i64"},
      {"i64 list", R"({"k":3})", "invalid type: integer `3`, expected a sequence"},
      {"text list", R"({"k":["a",1]})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto call = make_call("cmd", json::parse(c.payload));
    std::string kind = c.kind;
    Result<void> r = [&]() -> Result<void> {
      // The readers return results of different types; this keeps only success or the error, so
      // one set of assertions serves them all.
      auto check = [](const auto& res) -> Result<void> {
        if (res) return {};
        return fail(res.error());
      };
      if (kind == "text") return check(args::text(call, "k"));
      if (kind == "optional") return check(args::optional_text(call, "k"));
      if (kind == "boolean") return check(args::boolean(call, "k"));
      if (kind == "i64") return check(args::i64(call, "k"));
      if (kind == "i64 list") return check(args::i64_list(call, "k"));
      // A kind not matched above lands here, so a new kind needs its own line or it is tested as a
      // text list.
      return check(args::text_list(call, "k"));
    }();
    if (c.error) {
      // Stops the test if the payload was accepted, because the next line reads an error that
      // would not exist.
      ASSERT_FALSE(r.ok()) << c.kind << " " << c.payload;
      EXPECT_EQ(r.error(), kPrefix + c.error) << c.kind << " " << c.payload;
    } else {
      EXPECT_TRUE(r.ok()) << c.kind << " " << c.payload << ": " << r.error();
    }
  }
}

TEST(Args, ValuesRead) {
  auto call = make_call("cmd", json::parse(R"({"k":null,"n":-7,"l":[3,4]})"));
  // Two layers: the read succeeds, and the optional inside it is empty because the key holds null.
  EXPECT_FALSE(args::optional_text(call, "k")->has_value());
  EXPECT_EQ(*args::i64(call, "n"), -7);
  EXPECT_EQ(*args::i64_list(call, "l"), (std::vector<int64_t>{3, 4}));
}

// The flag decides the message: a null payload without it is reported as a missing key.
TEST(Args, BytesPayload) {
  auto call = make_call("cmd", nullptr, true);
  EXPECT_EQ(args::text(call, "k").error(),
            kPrefix + "command cmd expected a value for key k but the IPC call used a bytes payload");
}

// A difference in case, a space at either end or an empty name is enough to miss, and the reply
// quotes the name unchanged.
TEST(CommandTable, NamesMatchExactly) {
  test_support::TestApp t;
  for (const char* name : {"Cancel_discogs_search", "cancel_discogs_search ", " cancel_discogs_search", "nope", ""}) {
    auto a = t.call(name, json::object());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, std::string("Command ") + name + " not found");
  }
  // Surplus keys are ignored whatever their type, and cancelling an id for which this test started
  // no search still succeeds with null.
  auto a = t.call("cancel_discogs_search", {{"searchId", "x"}, {"registry", 1}, {"extra", {1, 2}}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "null");
}

// With both arguments missing only searchId is reported; once it is present, reading gets as far
// as authToken and refuses its null.
TEST(CommandTable, FirstUnreadableArgumentInOrder) {
  test_support::TestApp t;
  auto a = t.call("update_discogs_search_auth_token", json::object());
  EXPECT_EQ(a.text,
            "invalid args `searchId` for command `update_discogs_search_auth_token`: command "
            "update_discogs_search_auth_token missing required key searchId");
  a = t.call("update_discogs_search_auth_token", {{"searchId", "s"}, {"authToken", nullptr}});
  EXPECT_EQ(a.text,
            "invalid args `authToken` for command `update_discogs_search_auth_token`: invalid type: null, expected a "
            "string");
}

}  // namespace
