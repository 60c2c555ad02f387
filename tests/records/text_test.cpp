// The normalised text form in which filter and release values are compared.
#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <clocale>
#include <thread>

#include "records/test_locale.hpp"
#include "support/own_environment.hpp"
#include "records/text.hpp"

namespace tovenal_desktop_lib::records {
namespace {

TEST(TrimUnicodeWhitespace, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"  rock  ", "rock"},
      {"\t\n\v\f\r rock \r\n", "rock"},
      {"\u00a0rock\u00a0", "rock"},            // no-break space
      {"\u0085rock\u2028", "rock"},            // next line, line separator
      {"\u3000\u2003rock\u205f", "rock"},      // ideographic, em and math spaces
      {"\u200brock\u200b", "\u200brock\u200b"},  // zero-width space is not White_Space
      {"\ufeffrock", "\ufeffrock"},            // nor the byte-order mark
      {"hip hop", "hip hop"},                  // inner blanks stay
      {" \u00a0 ", ""},
      {"\xff rock", "\xff rock"},              // a broken sequence stops the trim
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(trim_unicode_whitespace(in), want) << in;
  EXPECT_TRUE(is_blank("\u2003 \t"));
  EXPECT_FALSE(is_blank(" x "));
}

TEST(NormalizeText, FullLowerCasing) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Rock ", "rock"},
      {"ÉLECTRONIQUE", "électronique"},
      {"ΟΔΟΣ", "οδος"},      // final sigma by the full rules
      {"İstanbul", "i̇stanbul"},  // dotted capital I becomes i and a combining dot
      {"STRASSE", "strasse"},
      {"ÅÄÖ", "åäö"},
      {"ДЖАЗ", "джаз"},
      {"\u00a0VINYL\u2003", "vinyl"},
      {"white label", "white label"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize_text(in), want) << in;
  EXPECT_EQ(ascii_lower("ÉCOLE Rock"), "École rock");
}

// The process locale must not change the result: under a Turkish locale "I" still lowers to
// "i", not to the dotless "ı". Runs on a fresh thread so that no per-thread state is reused.
TEST(NormalizeText, IndependentOfTheProcessLocale) {
  std::string locales = tovenal_test::provide_utf8_locale("tr_TR");
  ASSERT_FALSE(locales.empty());
  if (!test_support::in_own_environment({"LOCPATH=" + locales})) return;
  tovenal_test::ScopedLocale all(LC_ALL, "tr_TR.UTF-8");
  ASSERT_TRUE(all.ok());
  std::string icu_default = uloc_getDefault();
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  std::string ascii, mixed;
  std::thread([&] {
    ascii = normalize_text("INDIE");
    mixed = normalize_text("INDIE ÇIĞLIK");
  }).join();
  uloc_setDefault(icu_default.c_str(), &status);
  EXPECT_EQ(ascii, "indie");
  EXPECT_EQ(mixed, "indie çiğlik");
}

}  // namespace
}  // namespace tovenal_desktop_lib::records
