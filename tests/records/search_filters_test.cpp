/*
 * Checks how search filters are read from JSON and written back to it. One complete sample object
 * feeds the reading tests: it is read as it stands, changed one case at a time, or flattened into
 * an array whose positions stand for field names. Both shapes must give equal structs, and bad
 * input must give an exact error text. The writing tests cover two outputs, compact text in
 * declared order and a JSON value with sorted keys, and read both back to compare with the
 * starting struct.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "records/search_filters.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::records;

namespace {

// Holds all 32 fields, so a test can remove or replace one and know that any error comes from that
// edit. new_releases_only is true here so that its false default shows when the key is removed.
// precio_minimo is the integer 25, which must still read as the double 25.0.
json full_object() {
  return json::parse(R"({
    "year_start": 1970, "year_end": 1979, "have_min": 1, "have_max": 500, "want_min": 2, "want_max": 0,
    "max_versions": 3, "countries_selected": ["Spain", "France"], "exclude_countries": ["US"],
    "formats_selected": ["Vinyl"], "type_selected": "release", "genres": ["Jazz"], "styles": ["Bop"],
    "exclude_styles": [], "strict_genre": true, "strict_style": false, "sin_anyo": false,
    "solo_en_venta": true, "solo_sold_out": false, "precio_minimo": 25, "precio_maximo": 99.5,
    "max_copias_venta": 4, "tope_resultados": 100, "youtube_status": "Si", "new_releases_only": true,
    "not_on_label_only": false, "exclude_various": true, "exclude_white_label": false,
    "exclude_no_photo": true, "rating_min": 3.5, "rating_max": 0, "sort_by": "year"})");
}

// The key list must follow the declared field order, because the array form has no names and is
// read by position. A key missing from obj makes at() throw rather than shift the later values.
json as_array(const json& obj) {
  json a = json::array();
  for (const char* k : {"year_start", "year_end", "have_min", "have_max", "want_min", "want_max", "max_versions",
                        "countries_selected", "exclude_countries", "formats_selected", "type_selected", "genres",
                        "styles", "exclude_styles", "strict_genre", "strict_style", "sin_anyo", "solo_en_venta",
                        "solo_sold_out", "precio_minimo", "precio_maximo", "max_copias_venta", "tope_resultados",
                        "youtube_status", "new_releases_only", "not_on_label_only", "exclude_various",
                        "exclude_white_label", "exclude_no_photo", "rating_min", "rating_max", "sort_by"})
    a.push_back(obj.at(k));
  return a;
}

TEST(SearchFilters, ReadsObjectAndArrayAlike) {
  auto from_object = read_search_filters(full_object());
  ASSERT_TRUE(from_object.ok()) << from_object.error();
  EXPECT_EQ(from_object->year_start, 1970);
  EXPECT_EQ(from_object->countries_selected, (std::vector<std::string>{"Spain", "France"}));
  EXPECT_EQ(from_object->precio_minimo, 25.0);
  EXPECT_TRUE(from_object->new_releases_only);
  EXPECT_EQ(from_object->sort_by, "year");
  auto from_array = read_search_filters(as_array(full_object()));
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  // Whole-struct equality covers the fields not checked one by one above.
  EXPECT_EQ(*from_array, *from_object);
}

TEST(SearchFilters, ObjectReadingErrors) {
  struct Case {
    const char* name;
    std::function<void(json&)> edit;
    const char* error;  // nullptr: reads
  } cases[] = {
      {"new_releases_only may be absent", [](json& j) { j.erase("new_releases_only"); }, nullptr},
      {"but not null", [](json& j) { j["new_releases_only"] = nullptr; },
       "invalid type: null, expected a boolean"},
      {"first missing field in declared order",
       [](json& j) {
         // Field 31 is erased before field 0, yet the error names year_start: the report follows
         // declared order, not the order of removal.
         j.erase("sort_by");
         j.erase("year_start");
       },
       "missing field `year_start`"},
      {"extra members are ignored", [](json& j) { j["whatever"] = json::array({1, {{"x", nullptr}}}); }, nullptr},
      {"keys match by case", [](json& j) {
         // The renamed key counts as an ignored extra member, so the error is about the missing
         // lower-case one.
         j["Year_start"] = j["year_start"];
         j.erase("year_start");
       },
       "missing field `year_start`"},
      {"integral float in i64", [](json& j) { j["year_start"] = 25.0; },
       "invalid type: floating point `25.0`, expected i64"},
      {"above i64", [](json& j) { j["have_max"] = 9223372036854775808ULL; },
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"i64 minimum reads", [](json& j) { j["have_max"] = INT64_MIN; }, nullptr},
      {"number in a text list", [](json& j) { j["genres"] = json::array({1}); },
       "invalid type: integer `1`, expected a string"},
      {"text list not a list", [](json& j) { j["styles"] = "Bop"; },
       "invalid type: string \"Bop\", expected a sequence"},
      {"text as number", [](json& j) { j["sort_by"] = 3; }, "invalid type: integer `3`, expected a string"},
      {"double as text", [](json& j) { j["rating_min"] = "3"; }, "invalid type: string \"3\", expected f64"},
      {"boolean as number", [](json& j) { j["sin_anyo"] = 0; }, "invalid type: integer `0`, expected a boolean"},
  };
  for (const auto& c : cases) {
    // Each case edits a fresh copy, so no edit carries over to the next.
    json j = full_object();
    c.edit(j);
    auto r = read_search_filters(j);
    if (c.error) {
      // ASSERT ends the test here, so error() is not compared on a result that did read.
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    } else {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.error();
    }
  }
  json no_flag = full_object();
  no_flag.erase("new_releases_only");
  // The absent flag reads as false, although the sample sets it to true.
  EXPECT_FALSE(read_search_filters(no_flag)->new_releases_only);
}

TEST(SearchFilters, ArrayLengths) {
  json a = as_array(full_object());
  json longer = a;
  longer.push_back(1);
  // Too many elements reports the full length, 33; too few reports the index of the first required
  // element that is absent.
  EXPECT_EQ(read_search_filters(longer).error(), "invalid length 33, expected fewer elements in array");
  json shorter = a;
  shorter.erase(shorter.end() - 1);
  EXPECT_EQ(read_search_filters(shorter).error(), "invalid length 31, expected struct SearchFilters with 32 elements");
  // Elements 0 to 23 end at youtube_status. Index 24 is new_releases_only, which may be absent, so
  // the reader passes it and fails at index 25, not_on_label_only. Hence 25 in the message, not
  // 24.
  json only24 = json::array();
  for (int i = 0; i < 24; ++i) only24.push_back(a[i]);
  EXPECT_EQ(read_search_filters(only24).error(), "invalid length 25, expected struct SearchFilters with 32 elements");
  EXPECT_EQ(read_search_filters(json::array()).error(),
            "invalid length 0, expected struct SearchFilters with 32 elements");
}

TEST(SearchFilters, FromValueRefusesOtherKinds) {
  EXPECT_EQ(search_filters_from_json_value(nullptr).error(), "invalid type: null, expected struct SearchFilters");
  EXPECT_EQ(search_filters_from_json_value("x").error(), "invalid type: string \"x\", expected struct SearchFilters");
  EXPECT_TRUE(search_filters_from_json_value(full_object()).ok());
}

TEST(SearchFilters, CompactTextInDeclaredOrder) {
  SearchFilters f;
  f.sort_by = "a\"b";
  f.type_selected = "line\nbreak";
  f.youtube_status = std::string("\x01", 1);
  // Doubles keep a mark of their type: 25 is written as 25.0, while very large and very small
  // values take exponents, 1e+16 and 1e-6.
  f.precio_minimo = 25;
  f.precio_maximo = 1e16;
  f.rating_min = 0.000001;
  // JSON has no NaN, so null is written in its place.
  f.rating_max = std::nan("");
  f.year_end = -5;
  EXPECT_EQ(write_search_filters_json(f),
            "{\"year_start\":0,\"year_end\":-5,\"have_min\":0,\"have_max\":0,\"want_min\":0,\"want_max\":0,"
            "\"max_versions\":0,\"countries_selected\":[],\"exclude_countries\":[],\"formats_selected\":[],"
            "\"type_selected\":\"line\\nbreak\",\"genres\":[],\"styles\":[],\"exclude_styles\":[],"
            "\"strict_genre\":false,\"strict_style\":false,\"sin_anyo\":false,\"solo_en_venta\":false,"
            "\"solo_sold_out\":false,\"precio_minimo\":25.0,\"precio_maximo\":1e+16,\"max_copias_venta\":0,"
            "\"tope_resultados\":0,\"youtube_status\":\"\\u0001\",\"new_releases_only\":false,"
            "\"not_on_label_only\":false,\"exclude_various\":false,\"exclude_white_label\":false,"
            "\"exclude_no_photo\":false,\"rating_min\":1e-6,\"rating_max\":null,\"sort_by\":\"a\\\"b\"}");
}

TEST(SearchFilters, ValueRoundTripsAndSortsKeys) {
  auto f = *read_search_filters(full_object());
  json v = search_filters_to_value(f);
  std::string text = serialize_json(v);
  // rfind with position 0 is a prefix test. Sorted keys put countries_selected first and
  // youtube_status last, unlike the declared order, which starts with year_start.
  EXPECT_EQ(text.rfind("{\"countries_selected\":", 0), 0u);
  EXPECT_NE(text.find(",\"youtube_status\":\"Si\"}"), std::string::npos);
  EXPECT_NE(text.find("\"precio_minimo\":25.0"), std::string::npos);
  EXPECT_EQ(*read_search_filters(json::parse(text)), f);
  EXPECT_EQ(*read_search_filters(json::parse(write_search_filters_json(f))), f);

  // Infinity is also written as null, which the reader refuses for a double, so a struct holding a
  // non-finite number does not survive the round trip.
  f.rating_max = INFINITY;
  auto back = read_search_filters(json::parse(write_search_filters_json(f)));
  EXPECT_EQ(back.error(), "invalid type: null, expected f64");
}

TEST(SearchFilters, FieldLookupIsExact) {
  EXPECT_EQ(search_filters_field("year_start"), 0u);
  // Indexes count from 0 in declared order, so the last of the 32 fields is 31.
  EXPECT_EQ(search_filters_field("sort_by"), 31u);
  EXPECT_FALSE(search_filters_field("Sort_by"));
  EXPECT_FALSE(search_filters_field("sort_by "));
}

}  // namespace
