// The Bandcamp records, their JSON forms, and the text routines of discovery and pages.
#include <gtest/gtest.h>

#include <cmath>

#include "records/bandcamp_records.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::records;

namespace {

// White space here is the Unicode kind: U+00A0, U+3000 and U+2028 count just as tab and newline
// do. Each run becomes one ASCII space and both ends are trimmed, so a text of nothing else comes
// back empty.
TEST(BandcampText, CollapseWhitespace) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Deep\u00a0House\n\tLive\u3000Set  ", "Deep House Live Set"},
      {"", ""},
      {" \u2028\u00a0\t ", ""},
      {"a\u200bb  c", "a\u200bb c"},  // U+200B is not white space
      {"x\x1fy", "x\x1fy"},           // nor are the information separators
      {"\u0085one\u205ftwo\u1680", "one two"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(collapse_whitespace(in), want) << in;
  // The parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(split_whitespace_words(" a  b\u2003c "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(split_whitespace_words("\u3000").empty());
}

// A year is a run of exactly four ASCII digits from 1900 to 2100, both included, and the first one
// that fits wins. In 2015-03-01T00:00:00Z the run 2015 ends at the hyphen and is taken; 201 is too
// short.
TEST(BandcampText, FindYearInText) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"released March 3, 2015", 2015},
      {"2015-03-01T00:00:00Z", 2015},
      {"cat 12345, reissued 1999", 1999},  // a five-digit run never counts
      {"1850 first, then 1975", 1975},      // out of range, the walk goes on
      {"2101", std::nullopt},
      {"1899", std::nullopt},
      {"2100", 2100},
      {"1900", 1900},
      {"no. 201", std::nullopt},
      {"\uff12\uff10\uff11\uff15", std::nullopt},  // full-width digits are no digits
      {"", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(find_year_in_text(in), want) << in;
}

// Lower-casing has to come before non-ASCII characters are dropped, or the Kelvin sign would
// vanish instead of becoming k. A run of white space gives one hyphen, but dropping a character
// does not merge the hyphens around it: "Rock & Roll" goes as if through rock-&-roll to
// rock--roll. Hyphens at the ends are trimmed.
TEST(BandcampText, TagSlugs) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Hip   Hop ", "hip-hop"},
      {"Rock & Roll", "rock--roll"},
      {"-Lo-Fi-", "lo-fi"},
      {"Drum'n'Bass", "drumnbass"},
      {"Música Electrónica", "msica-electrnica"},
      {"日本語", ""},
      {"---", ""},
      {"KELVIN \u212a", "kelvin-k"},    // the Kelvin sign lowers to an ASCII k
      {"\u0130stanbul", "istanbul"},    // dotted capital I: i and a combining dot, which goes
      {"\u00a0deep_house\u3000", "deep_house"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(bandcamp_tag_slug(in), want) << in;
  // Equal slugs are kept and empty ones skipped: of these four tags the second and the last give
  // nothing, and the other two both give jazz.
  EXPECT_EQ(collect_tag_slugs({"Jazz", "日本語", "jazz", "-"}), (std::vector<std::string>{"jazz", "jazz"}));
}

// Every optional number is filled here, to pair with the nearly empty release in the test below.
// The tags and matchedTags values differ in case, so mixing up the two lists on one side of the
// round trip would show.
BandcampRelease sample() {
  BandcampRelease r;
  r.title = "Selected Works";
  r.artist = "Artist";
  r.uri = "https://artist.bandcamp.com/album/selected-works";
  r.releaseType = "album";
  r.tags = {"Ambient"};
  r.matchedTags = {"ambient"};
  r.releaseDate = "12 March 2019";
  r.year = 2019;
  r.price = 7.5;
  r.currency = "EUR";
  r.trackCount = 9;
  r.supportersCount = 12;
  r.supportersCountType = "visible_lower_bound";
  r.sourcePosition = 3;
  return r;
}

// The exact text is compared, so a new field must also be added to the literal at its sorted
// place. Unset optionals are written as null and empty lists as [], not left out.
TEST(BandcampRelease, ValueHasEveryKeyInByteOrderAndReadsBack) {
  BandcampRelease bare;
  bare.uri = "https://a.bandcamp.com/track/t";
  std::string text = serialize_json(bandcamp_release_to_value(bare));
  EXPECT_EQ(text,
            R"({"artist":"","currency":"","description":"","error":"","label":"","location":"","matchedTags":[],)"
            R"("price":null,"releaseDate":"","releaseType":"","sourcePosition":0,"supportersCount":null,)"
            R"("supportersCountType":"","tags":[],"thumb":"","title":"","trackCount":null,)"
            R"("uri":"https://a.bandcamp.com/track/t","year":null})");

  for (const BandcampRelease& r : {bare, sample()}) {
    auto back = bandcamp_release_from_json_value(bandcamp_release_to_value(r));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, r);
  }
  BandcampRelease odd = sample();
  // NaN is not equal to itself, so this case checks has_value instead of comparing whole records.
  odd.price = std::nan("");
  auto back = bandcamp_release_from_json_value(bandcamp_release_to_value(odd));
  ASSERT_TRUE(back.ok());
  EXPECT_FALSE(back->price.has_value());
}

// No field is required in this reader: an object with just uri, or just price, is accepted and the
// rest keep their defaults.
TEST(BandcampRelease, ReaderForms) {
  auto only_uri = read_bandcamp_release(json::parse(R"({"uri":"u","extra":[1,{"x":2}]})"));
  ASSERT_TRUE(only_uri.ok()) << only_uri.error();
  BandcampRelease want;
  want.uri = "u";
  EXPECT_EQ(*only_uri, want);

  // An integer is taken for a floating-point field; the reverse is refused, as the year 2019.5
  // shows below.
  auto price = read_bandcamp_release(json::parse(R"({"price":7})"));
  ASSERT_TRUE(price.ok());
  EXPECT_EQ(price->price, 7.0);

  // The array form may stop early: these five elements fill title, artist, uri, releaseType and
  // tags in that order.
  auto array = read_bandcamp_release(json::parse(R"(["T","A","u","album",["x"]])"));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->tags, std::vector<std::string>{"x"});
  EXPECT_EQ(array->sourcePosition, 0u);

  // In the last entry both x and year repeat. The second x comes first in the text, so it is the
  // one named, although x is not a declared field.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"title":null})", "invalid type: null, expected a string"},
      {R"({"year":2019.5})", "invalid type: floating point `2019.5`, expected i64"},
      {R"({"sourcePosition":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"tags":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"("album")", "invalid type: string \"album\", expected struct BandcampRelease"},
      {R"({"title":"a","uri":"u","title":"b"})", "duplicate field `title`"},
      {R"({"x":1,"year":null,"x":2,"year":2001})", "duplicate field `x`"},
  };
  for (const auto& [in, message] : refused) {
    // A plain parse would keep one value per repeated key and hide the repeat, so these inputs go
    // through the marking parser.
    auto r = read_bandcamp_release(*parse_json_marking_repeated_keys(in));
    ASSERT_FALSE(r.ok()) << in;
    EXPECT_EQ(r.error(), message) << in;
  }
  // Twenty elements are one more than the nineteen fields.
  auto too_long = read_bandcamp_release(json(std::vector<json>(20, json(nullptr))));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), "invalid length 20, expected fewer elements in array");
}

// Unlike a release, filters must have tags, while maxResults may be absent or null in an object.
// The array form needs both elements: [["a"]] is refused, but [["a"],0] passes and keeps the 0 as
// a real value.
TEST(BandcampSearchFilters, ReaderForms) {
  struct Case {
    const char* in;
    // An unset value marks an input that must be refused; error then holds the exact message.
    std::optional<BandcampSearchFilters> want;
    const char* error;
  };
  const Case cases[] = {
      {R"({"tags":["ambient"]})", BandcampSearchFilters{{"ambient"}, std::nullopt}, ""},
      {R"({"tags":[],"maxResults":null,"other":1})", BandcampSearchFilters{{}, std::nullopt}, ""},
      {R"({"tags":["a"],"maxResults":5})", BandcampSearchFilters{{"a"}, 5}, ""},
      {R"([["a","b"],null])", BandcampSearchFilters{{"a", "b"}, std::nullopt}, ""},
      {R"([["a"],0])", BandcampSearchFilters{{"a"}, 0}, ""},
      {R"({"maxResults":5})", std::nullopt, "missing field `tags`"},
      {R"({"tags":["a"],"maxResults":-1})", std::nullopt, "invalid value: integer `-1`, expected u64"},
      {R"({"tags":["a"],"maxResults":2.5})", std::nullopt, "invalid type: floating point `2.5`, expected u64"},
      {R"({"tags":"ambient"})", std::nullopt, "invalid type: string \"ambient\", expected a sequence"},
      {R"([])", std::nullopt, "invalid length 0, expected struct BandcampSearchFilters with 2 elements"},
      {R"([["a"]])", std::nullopt, "invalid length 1, expected struct BandcampSearchFilters with 2 elements"},
      {R"(["a",null])", std::nullopt, "invalid type: string \"a\", expected a sequence"},
      {R"([["a"],null,3])", std::nullopt, "invalid length 3, expected fewer elements in array"},
      {R"(7)", std::nullopt, "invalid type: integer `7`, expected struct BandcampSearchFilters"},
      {R"({"tags":["a"],"tags":["b"]})", std::nullopt, "duplicate field `tags`"},
      {R"({"tags":["a"],"maxResults":1,"maxResults":null})", std::nullopt, "duplicate field `maxResults`"},
      {R"([{"k":1,"k":2},null])", std::nullopt, "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto r = read_bandcamp_search_filters(*parse_json_marking_repeated_keys(c.in));
    if (c.want) {
      ASSERT_TRUE(r.ok()) << c.in << ": " << r.error();
      EXPECT_EQ(*r, *c.want) << c.in;
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error(), c.error) << c.in;
    }
  }
}

}  // namespace
