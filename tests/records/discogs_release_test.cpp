// The mapping of Discogs release JSON onto result rows, and its tolerant readers.
// Rows are written with designated initializers; the fields left out keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "records/discogs_release.hpp"
#include "records/test_locale.hpp"
#include "support/own_environment.hpp"

namespace tovenal_desktop_lib::records {
namespace {

// A file that cannot be opened leaves the text empty, so the failure shows up as a parse error
// that names the fixture. The check is an EXPECT because gtest's ASSERT macros return no value and
// cannot stand in a function that returns json. After a failure the caller gets a null json, which
// by_id() turns into an empty map.
json load_fixture(const std::string& name) {
  std::ifstream in(std::string(TOVENAL_SOURCE_DIR) + "/tests/fixtures/discogs/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  auto parsed = parse_json(ss.str());
  EXPECT_TRUE(parsed.ok()) << name << ": " << (parsed.ok() ? "" : parsed.error());
  return parsed.ok() ? *parsed : json();
}

// at() and get() throw when an element has no "id" or has a text there, which fails the calling
// test. With a repeated id the later element replaces the earlier one, so the map ends up smaller
// than the list.
std::map<int64_t, json> by_id(const json& list) {
  std::map<int64_t, json> out;
  for (const auto& e : list) out[e.at("id").get<int64_t>()] = e;
  return out;
}

std::string row_text(const DiscogsRelease& r) { return serialize_json(discogs_release_to_value(r)); }

// want is compared as a whole row, so a field left out of a table entry is checked too, against
// its default. Entry 1003 names no year and so demands that none is set. Entry 1004 has to say
// .have = 0, because a default row holds no count while the mapping gives 0.
struct MappingCase {
  int64_t id;
  DiscogsRelease want;
};

// Expected rows of the fixture releases, each mapped with the search item of the same id (or
// an empty item when there is none).
const MappingCase kMappingCases[] = {
    {1001,
     {.title = "Noches De Cobre",
      .artist = "Quintero, Marisol",
      .year = 1979,
      .have = 312,
      .want = 845,
      .genres = {"Rock", "Latin"},
      .styles = {"Psychedelic Rock", "Flamenco"},
      .formats = {"album", "cd", "gatefold", "lp", "vinyl"},
      .country = "Spain",
      .has_youtube = true,
      .num_for_sale = 14,
      .lowest_price = 38.5,
      .rating = 4.21,
      .uri = "https://www.discogs.com/release/1001-Marisol-Quintero-Noches-De-Cobre",
      .thumb = "https://i.discogs.com/img/R-150-1001-thumb.jpg"}},
    // Counts, year and price as texts; an empty "thumb" gives way to the first image.
    {1002,
     {.title = "Cinta Roja",
      .artist = "Hermanos Vela, Los",
      .year = 1987,
      .have = 152,
      .want = 48,
      .genres = {"Electronic"},
      .styles = {"Synth-pop"},
      .formats = {"album", "cassette", "limited edition"},
      .country = "Mexico",
      .num_for_sale = 3,
      .lowest_price = 12.5,
      .rating = 3.5,
      .uri = "https://www.discogs.com/release/1002-Los-Hermanos-Vela-Cinta-Roja",
      .thumb = "https://i.discogs.com/img/R-150-1002.jpg",
      .version_count = 4}},
    // Every member null: the listing-shaped item fills what it can.
    {1003,
     {.title = "Item Title",
      .artist = "Item Artist",
      .have = 0,
      .want = 0,
      .num_for_sale = 5,
      .lowest_price = 7.5,
      .uri = "https://www.discogs.com/sell/item/555",
      .thumb = "https://i.discogs.com/img/L-555.jpg",
      .listing_id = 555,
      .release_id = 1003,
      .condition = "Very Good Plus (VG+)"}},
    // Nothing given at all.
    {1004, {.have = 0, .want = 0}},
    // Members of the wrong kind, placeholder images, a float count and a comma price.
    {1005,
     {.title = "Item Title 1005",
      .artist = "",
      .year = 0,
      .have = 0,
      .want = -3,
      .genres = {"Rock", ""},
      .formats = {"7\"", "cassette", "vinyl", "white label"},
      .has_youtube = true,
      .num_for_sale = 4,
      .uri = "https://www.discogs.com/release/1005-Various-Odd-Shapes",
      .thumb = "https://i.discogs.com/img/R-1005-1.jpg",
      .release_id = 1005}},
    // Non-ASCII texts, an overflowing count text, "nan" and "inf" prices, blank item thumb.
    {1006,
     {.title = "Luz De Neón",
      .artist = "Ibarra, Íñigo",
      .year = 0,
      .have = 7,
      .want = 0,
      .formats = {"file", "flac", "álbum"},
      .country = "  ESPAÑA ",
      .num_for_sale = 11,
      .uri = "https://www.discogs.com/release/1006-Inigo-Ibarra-Luz-De-Neon",
      .condition = "",
      .version_count = 3}},
};

// Equal sizes and one lookup per case make the match complete: the ids in the table are distinct,
// so no fixture release can be left without an expected row.
TEST(ReleaseJsonToRow, FixtureReleases) {
  auto releases = by_id(load_fixture("releases.json"));
  auto items = by_id(load_fixture("search_items.json"));
  ASSERT_EQ(releases.size(), std::size(kMappingCases));
  for (const auto& c : kMappingCases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(releases.contains(c.id));
    // A release without a search item is mapped with an empty object, so each fallback to the item
    // finds nothing. contains() comes first because operator[] would insert a null json into the
    // map.
    json item = items.contains(c.id) ? items[c.id] : json::object();
    DiscogsRelease got = release_json_to_row(item, releases[c.id]);
    EXPECT_EQ(got, c.want) << "got  " << row_text(got) << "\nwant " << row_text(c.want);
  }
}

TEST(ReleaseJsonToRow, EmptyInputs) {
  DiscogsRelease got = release_json_to_row(json::object(), json::object());
  EXPECT_EQ(got, (DiscogsRelease{.have = 0, .want = 0})) << row_text(got);
  // Not even objects: every lookup finds nothing.
  EXPECT_EQ(release_json_to_row(json(nullptr), json::array()), (DiscogsRelease{.have = 0, .want = 0}));
}

// One member at a time, release against item.
TEST(ReleaseJsonToRow, FallbacksToTheItem) {
  struct Case {
    const char* release;
    const char* item;
    std::optional<double> price;
    int64_t for_sale;
    std::string title;
  };
  // The item is used when the release's member cannot be read, not when its value is merely empty
  // or zero. A price of 0 beats the item's 9 and the title "" beats "Item", whereas {} as a price
  // gives way to "7.5" and 5 as a title gives way to "Item". A count must be an integer or the
  // text of one: "3" is taken, but 2.0 is not, so the item's 4 is used.
  const Case cases[] = {
      {R"({"lowest_price": null})", R"({"lowest_price": 7.5})", 7.5, 0, ""},
      {R"({"lowest_price": {}})", R"({"lowest_price": "7.5"})", 7.5, 0, ""},
      {R"({"lowest_price": "12,50"})", R"({})", std::nullopt, 0, ""},
      {R"({"lowest_price": 0})", R"({"lowest_price": 9})", 0.0, 0, ""},
      {R"({"lowest_price": " 3"})", R"({})", std::nullopt, 0, ""},
      {R"({"num_for_sale": "3"})", R"({"num_for_sale": 9})", std::nullopt, 3, ""},
      {R"({"num_for_sale": 2.0})", R"({"num_for_sale": 4})", std::nullopt, 4, ""},
      {R"({"num_for_sale": "x"})", R"({"num_for_sale": "x"})", std::nullopt, 0, ""},
      {R"({"title": ""})", R"({"title": "Item"})", std::nullopt, 0, ""},
      {R"({"title": 5})", R"({"title": "Item"})", std::nullopt, 0, "Item"},
      {R"({})", R"({"title": ["Item"]})", std::nullopt, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.release) + " / " + c.item);
    // The mapping takes the item first and the release second, the reverse of the table. Swapped
    // arguments would still compile, since both are json.
    DiscogsRelease row = release_json_to_row(json::parse(c.item), json::parse(c.release));
    EXPECT_EQ(row.lowest_price, c.price);
    EXPECT_EQ(row.num_for_sale, c.for_sale);
    EXPECT_EQ(row.title, c.title);
  }
}

TEST(ReleaseJsonToRow, ArtistRatingVideosAndThumb) {
  auto row = [](const char* item, const char* release) {
    return release_json_to_row(json::parse(item), json::parse(release));
  };
  // The release's "artists_sort" comes before the item's artist. When it is null the item's "B" is
  // used, and the release's own "artist", here "C", is passed over.
  EXPECT_EQ(row(R"({"artist": "B"})", R"({"artists_sort": "A"})").artist, "A");
  EXPECT_EQ(row(R"({"artist": "B"})", R"({"artists_sort": null, "artist": "C"})").artist, "B");
  // An average of 0 or less counts as no rating. The average is looked up inside a "rating"
  // object, so a bare 4.5 in place of that object gives none.
  EXPECT_EQ(row("{}", R"({"community": {"rating": {"average": 4}}})").rating, 4.0);
  EXPECT_EQ(row("{}", R"({"community": {"rating": {"average": 0}}})").rating, std::nullopt);
  EXPECT_EQ(row("{}", R"({"community": {"rating": {"average": -1.5}}})").rating, std::nullopt);
  EXPECT_EQ(row("{}", R"({"community": {"rating": 4.5}})").rating, std::nullopt);
  // The flag depends on "videos" being a non-empty array, not on what the array holds: [null] sets
  // it, an object with one member does not.
  EXPECT_FALSE(row("{}", R"({"videos": []})").has_youtube);
  EXPECT_TRUE(row("{}", R"({"videos": [null]})").has_youtube);
  EXPECT_FALSE(row("{}", R"({"videos": {"0": 1}})").has_youtube);
  // The release's own image wins over the item's; an item placeholder gives nothing.
  EXPECT_EQ(row(R"({"thumb": "https://x/item.jpg"})", R"({"cover_image": "https://x/own.jpg"})").thumb,
            "https://x/own.jpg");
  EXPECT_EQ(row(R"({"thumb": "https://x/placeholder.png"})", "{}").thumb, "");
  // Item ids read tolerantly, condition only as a string.
  auto r = row(R"({"listing_id": "+12", "release_id": 18446744073709551615, "condition": null})", "{}");
  EXPECT_EQ(r.listing_id, 12);
  // 18446744073709551615 is 2^64 - 1, above the int64 maximum, so the id is dropped rather than
  // wrapped round to -1.
  EXPECT_EQ(r.release_id, std::nullopt);
  EXPECT_EQ(r.condition, std::nullopt);
  // The release's own "listing_id" and "condition" are not read, nor the item's version count.
  auto r2 = row(R"({"version_count": 5})", R"({"listing_id": 3, "condition": "M", "release_id": 1})");
  EXPECT_EQ(r2.listing_id, std::nullopt);
  EXPECT_EQ(r2.condition, std::nullopt);
  EXPECT_EQ(r2.release_id, std::nullopt);
  EXPECT_EQ(r2.version_count, std::nullopt);
}

TEST(JsonToI64, Table) {
  // The limit is on the value, not on the length: a long run of zeros before a 1 still gives 1,
  // while 9223372036854775808, one above the maximum, gives nothing. The negative side reaches one
  // further, so a reader that first stored the digits as a positive int64 and then negated them
  // would lose -9223372036854775808.
  const std::pair<json, std::optional<int64_t>> cases[] = {
      {json(12), 12},
      {json(-12), -12},
      {json(uint64_t{9223372036854775807u}), INT64_MAX},
      {json(uint64_t{9223372036854775808u}), std::nullopt},
      {json(3.0), std::nullopt},
      {json("12"), 12},
      {json("+12"), 12},
      {json("-12"), -12},
      {json("007"), 7},
      {json("-0"), 0},
      {json("9223372036854775807"), INT64_MAX},
      {json("9223372036854775808"), std::nullopt},
      {json("-9223372036854775808"), INT64_MIN},
      {json("-9223372036854775809"), std::nullopt},
      {json("00000000000000000000000000001"), 1},
      {json(""), std::nullopt},
      {json("+"), std::nullopt},
      {json("-"), std::nullopt},
      {json("1 2"), std::nullopt},
      {json(" 12"), std::nullopt},
      {json("12 "), std::nullopt},
      {json("1.0"), std::nullopt},
      {json("1e3"), std::nullopt},
      {json("+-1"), std::nullopt},
      {json("١٢"), std::nullopt},  // Arabic-Indic digits are not ASCII digits
      {json(nullptr), std::nullopt},
      {json(true), std::nullopt},
      {json::array({1}), std::nullopt},
      {json::object({{"a", 1}}), std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(json_to_i64(in), want) << in.dump();
}

// The text grammar is an optional sign, digits with an optional point before, among or after them,
// and an optional exponent that needs at least one digit. So ".5" and "5." are read, while "." and
// "1e" are not.
TEST(JsonToF64, Table) {
  // The two ends of the range differ: "1e-400" is too small for a double and gives 0.0, while
  // "1e400" is too large and counts as absent. JSON numbers are held to the finite range as well
  // as texts, since a json value built in memory can hold NaN or infinity.
  const std::pair<json, std::optional<double>> cases[] = {
      {json(12), 12.0},
      {json(uint64_t{18446744073709551615u}), 18446744073709551615.0},
      {json(2.5), 2.5},
      {json("12.50"), 12.5},
      {json(".5"), 0.5},
      {json("5."), 5.0},
      {json("+5"), 5.0},
      {json("-5e2"), -500.0},
      {json("1E-2"), 0.01},
      {json("1e+2"), 100.0},
      {json("1e-400"), 0.0},  // underflow gives the nearest double
      {json("0.1"), 0.1},
      {json("."), std::nullopt},
      {json(""), std::nullopt},
      {json("e5"), std::nullopt},
      {json("1e"), std::nullopt},
      {json("1e+"), std::nullopt},
      {json("12,50"), std::nullopt},
      {json(" 12"), std::nullopt},
      {json("12 "), std::nullopt},
      {json("$12"), std::nullopt},
      {json("0x1p3"), std::nullopt},
      {json("1..2"), std::nullopt},
      // Non-finite texts are accepted by the grammar but count as absent.
      {json("nan"), std::nullopt},
      {json("NaN"), std::nullopt},
      {json("-inf"), std::nullopt},
      {json("+Infinity"), std::nullopt},
      {json("1e400"), std::nullopt},
      {json("nan(1)"), std::nullopt},
      {json(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
      {json(std::numeric_limits<double>::infinity()), std::nullopt},
      {json(nullptr), std::nullopt},
      {json(false), std::nullopt},
      {json::array(), std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(json_to_f64(in), want) << in.dump();
}

TEST(JsonToF64, IgnoresTheProcessDecimalComma) {
  // The window toolkit adopts the user's locale, and Spanish writes a decimal comma.
  std::string locales = tovenal_test::provide_utf8_locale("es_ES");
  ASSERT_FALSE(locales.empty());
  // LOCPATH tells glibc where to look for locale data, so it has to be set before the locale is
  // switched below. The remaining checks run only when the helper returns true.
  if (!test_support::in_own_environment({"LOCPATH=" + locales})) return;
  tovenal_test::ScopedLocale numeric(LC_NUMERIC, "es_ES.UTF-8");
  ASSERT_TRUE(numeric.ok());
  // Shows that the comma is really in force; under a locale that writes a point the checks below
  // would prove nothing.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  // Under this locale strtod() would stop at the point and give 12, and it would take "12,5" as
  // 12.5. The reader has to answer as it does under a decimal point.
  EXPECT_EQ(json_to_f64(json("12.5")), 12.5);
  EXPECT_EQ(json_to_f64(json("12,5")), std::nullopt);
  EXPECT_EQ(json_to_f64(json("2.5e-400")), 0.0);
  EXPECT_EQ(json_to_f64(json("1.5e308")), 1.5e308);
}

TEST(JsonStringArray, KeepsOnlyStringsInOrder) {
  // Elements of another kind are skipped, not converted, and the nested ["b"] is not opened. The
  // empty string is still a string and stays.
  EXPECT_EQ(json_string_array(json::parse(R"(["a", 1, null, "", ["b"], "c"])")),
            (std::vector<std::string>{"a", "", "c"}));
  EXPECT_TRUE(json_string_array(json("a")).empty());
  EXPECT_TRUE(json_string_list(nullptr).empty());
  json obj = json::parse(R"({"genres": "Rock"})");
  EXPECT_TRUE(json_string_list(json_member(obj, "genres")).empty());
}

TEST(FormatsText, CollectsNamesDescriptionsAndText) {
  json release = json::parse(R"({"formats": [
      {"name": "Vinyl", "descriptions": ["LP", "Album", "  lp  "], "text": "Gatefold"},
      {"name": "CD"}]})");
  // Six texts give five terms, since "LP" and "  lp  " are the same once trimmed and lowered. A
  // format without descriptions or text, like the second one, adds just its name.
  EXPECT_EQ(formats_text(release), (TextSet{"vinyl", "lp", "album", "gatefold", "cd"}));
  DiscogsRelease row = release_json_to_row(json::object(), release);
  EXPECT_EQ(row.formats, (std::vector<std::string>{"album", "cd", "gatefold", "lp", "vinyl"}));
  // Case and blanks (Unicode ones too) collapse; non-ASCII capitals lower by the full rules.
  json odd = json::parse(R"({"formats": [{"name": "\u00a0VINYL\u2003", "descriptions": ["vinyl", "ÉDITION"],
                                          "text": "Édition"}]})");
  EXPECT_EQ(formats_text(odd), (TextSet{"vinyl", "édition"}));
  EXPECT_TRUE(formats_text(json::parse(R"({"formats": {"name": "Vinyl"}})")).empty());
}

TEST(PickCoverImage, CandidatesInOrder) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"thumb": "t.jpg", "cover_image": "c.jpg"})", "t.jpg"},
      {R"({"thumb": "https://x/spacer.gif", "cover_image": "   ",
           "images": [{"uri150": "", "uri": "https://x/R-1.jpg"}]})",
       "https://x/R-1.jpg"},
      {R"({"thumb": 5, "cover_image": " c.jpg "})", " c.jpg "},  // returned untrimmed
      {R"({"images": [{"uri150": "a150.jpg", "uri": "a.jpg"}, {"uri150": "b150.jpg"}]})", "a150.jpg"},
      {R"({"images": [{"uri150": null}, "x.jpg", {"uri": "b.jpg"}]})", "b.jpg"},
      {R"({"images": []})", std::nullopt},
      {R"({"images": {"uri": "a.jpg"}})", std::nullopt},
      {R"({"thumb": "no_image.png", "images": [{"uri": "Image-Missing.gif"}]})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(pick_cover_image(json::parse(in)), want) << in;
}

TEST(IsPlaceholderImage, Table) {
  // A blank text counts as a placeholder, so callers need no separate check for an empty address.
  // The words of a telltale name must be joined by - or _: "no-image" and "NO_IMAGE" match,
  // "noimage" does not.
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {" \t\u3000", true},
      {"https://i.discogs.com/img/R-1.jpg", false},
      {"https://s.discogs.com/images/spacer.gif", true},
      {"https://x/Default_Release.png", true},
      {"https://x/default-release.png", true},
      {"https://x/PLACEHOLDER.jpg", true},
      {"https://x/no-image.jpg", true},
      {"https://x/NO_IMAGE.jpg", true},
      {"https://x/image-missing.jpg", true},
      {"https://x/image_missing.jpg", true},
      {"https://x/noimage.jpg", false},
      {"https://x/defaultrelease.jpg", false},
      // Only ASCII letters fold: a fullwidth capital P stays as it is.
      {"https://x/\xEF\xBC\xB0laceholder.jpg", false},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(is_placeholder_image(in), want) << in;
    EXPECT_EQ(is_usable_image(in), !want) << in;
  }
}

TEST(DiscogsReleaseToValue, AllKeysInByteOrderWithNulls) {
  // A default row shows which fields can be absent: those come out as null, while texts, lists,
  // flags and num_for_sale have plain defaults. No key is left out for want of a value.
  EXPECT_EQ(serialize_json(discogs_release_to_value(DiscogsRelease{})),
            R"({"artist":"","condition":null,"country":"","formats":[],"genres":[],"has_youtube":false,)"
            R"("have":null,"listing_id":null,"lowest_price":null,"num_for_sale":0,"rating":null,)"
            R"("release_id":null,"styles":[],"thumb":"","title":"","unchanged":false,"uri":"",)"
            R"("version_count":null,"want":null,"year":null})");
  // The initializers have to follow the declaration order of the fields, while the keys are
  // expected in byte order. An empty condition stays "" and does not become null, and 10.0 keeps
  // its ".0".
  DiscogsRelease full{.title = "T\"",
                      .artist = "A",
                      .year = 1999,
                      .have = -1,
                      .want = 2,
                      .genres = {"Rock"},
                      .styles = {"Punk", ""},
                      .formats = {"lp"},
                      .country = "UK",
                      .has_youtube = true,
                      .num_for_sale = -1,
                      .lowest_price = 10.0,
                      .rating = 4.5,
                      .uri = "u",
                      .thumb = "t",
                      .listing_id = 9,
                      .release_id = 8,
                      .condition = "",
                      .version_count = 3,
                      .unchanged = true};
  EXPECT_EQ(serialize_json(discogs_release_to_value(full)),
            R"({"artist":"A","condition":"","country":"UK","formats":["lp"],"genres":["Rock"],)"
            R"("has_youtube":true,"have":-1,"listing_id":9,"lowest_price":10.0,"num_for_sale":-1,)"
            R"("rating":4.5,"release_id":8,"styles":["Punk",""],"thumb":"t","title":"T\"",)"
            R"("unchanged":true,"uri":"u","version_count":3,"want":2,"year":1999})");
}

TEST(DiscogsReleaseToValue, NonFiniteDoublesAreNull) {
  for (double d : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    // The check is made on the json value before any text is written, so it is the mapping that
    // puts the null in, not the writer.
    json v = discogs_release_to_value(DiscogsRelease{.lowest_price = d, .rating = d});
    EXPECT_TRUE(v.at("lowest_price").is_null());
    EXPECT_TRUE(v.at("rating").is_null());
  }
}

}  // namespace
}  // namespace tovenal_desktop_lib::records
