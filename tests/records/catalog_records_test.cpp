// Catalogue and candidate records: their JSON readers with the reader's error texts and the reply
// lists. (Catalogue rows are read in sources, against real rows.)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <limits>

#include "records/catalog_records.hpp"

namespace tovenal_desktop_lib::records {
namespace {

template <class R>
Result<R> read(const json& v) {
  // The branches must be chosen at compile time, because the readers return different Result
  // types. The last branch takes whatever type is left, so a fourth record type needs a branch of
  // its own before it.
  if constexpr (std::is_same_v<R, CatalogSellerRelease>) return read_catalog_seller_release(v);
  else if constexpr (std::is_same_v<R, HybridCatalogCandidate>) return read_hybrid_catalog_candidate(v);
  else return read_saved_seller_candidate(v);
}

// Reduces a read to one string, "ok" or the error text. Each instance has the same plain signature
// whatever the record type, which lets one table below mix three readers through a function
// pointer.
template <class R>
std::string outcome(const char* text) {
  auto r = read<R>(json::parse(text));
  return r ? "ok" : r.error();
}

// The complete record that the tests below change one field at a time. It must stay in step with
// kSellerReleaseWant, field for field.
const char* kSellerRelease = R"({"release_id": 42, "master_id": 7, "title": "Cinta Roja", "artist": "Vela",
  "year": 1987, "country": "Mexico", "thumb": "t.jpg", "uri": "u", "have": 10, "want": 20,
  "rating": 4, "version_count": 3, "has_youtube": true, "is_not_on_label": false,
  "genres": ["Electronic"], "styles": ["Synth-pop", "Synth-pop"], "formats": ["Cassette", "Album"]})";

// The rating is the integer 4 in the JSON and 4.0 here, and the repeated style stays repeated, so
// the reader must neither refuse whole numbers nor merge equal list entries.
const CatalogSellerRelease kSellerReleaseWant{
    .release_id = 42, .master_id = 7, .title = "Cinta Roja", .artist = "Vela", .year = 1987,
    .country = "Mexico", .thumb = "t.jpg", .uri = "u", .have = 10, .want = 20, .rating = 4.0,
    .version_count = 3, .has_youtube = true, .is_not_on_label = false, .genres = {"Electronic"},
    .styles = {"Synth-pop", "Synth-pop"}, .formats = {"Cassette", "Album"}};

// Returns the complete record with one key replaced, added or removed. A discarded value is the
// signal to remove the key; null cannot serve for that, because a key holding null is a case of
// its own in these tests.
json seller_release_with(std::string_view key, const json& value) {
  json v = json::parse(kSellerRelease);
  if (value.is_discarded()) v.erase(std::string(key));
  else v[std::string(key)] = value;
  return v;
}

TEST(CatalogSellerReleaseJson, ObjectAndArrayForms) {
  auto r = read_catalog_seller_release(json::parse(kSellerRelease));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, kSellerReleaseWant);
  // Undeclared keys, of any value, change nothing; a key differing only in case is undeclared.
  json extra = json::parse(kSellerRelease);
  // If keys were matched without regard to case, this null would reach the title field and be
  // refused, since title must be a string.
  extra["Title"] = nullptr;
  extra["zzz"] = json::object({{"a", {1, 2}}});
  auto r2 = read_catalog_seller_release(extra);
  ASSERT_TRUE(r2) << r2.error();
  EXPECT_EQ(*r2, kSellerReleaseWant);
  // The array form in declared order.
  json array = json::parse(R"([42, 7, "Cinta Roja", "Vela", 1987, "Mexico", "t.jpg", "u", 10, 20, 4, 3,
                               true, false, ["Electronic"], ["Synth-pop", "Synth-pop"], ["Cassette", "Album"]])");
  // All seventeen elements are given by position, and the result must equal the one read from the
  // object form.
  auto r3 = read_catalog_seller_release(array);
  ASSERT_TRUE(r3) << r3.error();
  EXPECT_EQ(*r3, kSellerReleaseWant);
}

TEST(CatalogSellerReleaseJson, OptionalFieldsAbsentOrNull) {
  json v = json::parse(kSellerRelease);
  for (const char* key : {"master_id", "year", "have", "want", "rating"}) v.erase(key);
  auto absent = read_catalog_seller_release(v);
  ASSERT_TRUE(absent) << absent.error();
  // The keys were erased above, so this assignment puts them back, now holding null. Both readings
  // must give the same unset fields.
  for (const char* key : {"master_id", "year", "have", "want", "rating"}) v[key] = nullptr;
  auto nulls = read_catalog_seller_release(v);
  ASSERT_TRUE(nulls) << nulls.error();
  // Taking the addresses of the two results lets one loop check both without copying the records.
  for (const auto* r : {&*absent, &*nulls}) {
    EXPECT_EQ(r->master_id, std::nullopt);
    EXPECT_EQ(r->year, std::nullopt);
    EXPECT_EQ(r->have, std::nullopt);
    EXPECT_EQ(r->want, std::nullopt);
    EXPECT_EQ(r->rating, std::nullopt);
  }
}

TEST(CatalogSellerReleaseJson, NonFiniteRatingReadsAsNone) {
  // JSON text cannot hold one, but a value built in code can.
  for (double d : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    // The json value holds the double itself here; it would become null only when written out as
    // text. The reader therefore has to check for NaN and infinity on its own, and it treats them
    // as unset instead of failing.
    auto r = read_catalog_seller_release(seller_release_with("rating", json(d)));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->rating, std::nullopt);
  }
}

TEST(CatalogSellerReleaseJson, FieldErrors) {
  // Stands for a key that is not there: seller_release_with erases the key when it gets this
  // value.
  const json kAbsent(json::value_t::discarded);
  // Integer fields refuse any floating-point value, even the whole number 1.0. An integer of the
  // right kind but out of range gets "invalid value" instead of "invalid type":
  // 9223372036854775808 is one more than the largest i64. Strings quoted in a message are escaped,
  // so a quote and a newline show up as \" and \n.
  const struct {
    const char* key;
    json value;
    const char* error;
  } cases[] = {
      {"release_id", kAbsent, "missing field `release_id`"},
      {"version_count", kAbsent, "missing field `version_count`"},
      {"formats", kAbsent, "missing field `formats`"},
      {"release_id", json(1.0), "invalid type: floating point `1.0`, expected i64"},
      {"release_id", json(1e20), "invalid type: floating point `1e+20`, expected i64"},
      {"release_id", json("1"), "invalid type: string \"1\", expected i64"},
      {"release_id", json("a\"b\n"), "invalid type: string \"a\\\"b\\n\", expected i64"},
      {"release_id", json(uint64_t{9223372036854775808u}),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"master_id", json(true), "invalid type: boolean `true`, expected i64"},
      {"year", json::array(), "invalid type: sequence, expected i64"},
      {"rating", json("4"), "invalid type: string \"4\", expected f64"},
      {"rating", json::object(), "invalid type: map, expected f64"},
      {"title", json(nullptr), "invalid type: null, expected a string"},
      {"title", json::array({"x"}), "invalid type: sequence, expected a string"},
      {"has_youtube", json("true"), "invalid type: string \"true\", expected a boolean"},
      {"is_not_on_label", json(nullptr), "invalid type: null, expected a boolean"},
      {"is_not_on_label", json(0), "invalid type: integer `0`, expected a boolean"},
      {"genres", json(nullptr), "invalid type: null, expected a sequence"},
      {"genres", json("Rock"), "invalid type: string \"Rock\", expected a sequence"},
      {"genres", json::array({"Rock", 1}), "invalid type: integer `1`, expected a string"},
      {"styles", json::array({nullptr}), "invalid type: null, expected a string"},
      {"formats", json::object(), "invalid type: map, expected a sequence"},
  };
  // Each case starts from the complete record and changes a single field, so the message can come
  // from that field alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto r = read_catalog_seller_release(seller_release_with(c.key, c.value));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // The smallest i64 must still be accepted, which pins the lower end of the range.
  auto min = read_catalog_seller_release(seller_release_with("release_id", json(INT64_MIN)));
  ASSERT_TRUE(min) << min.error();
  EXPECT_EQ(min->release_id, INT64_MIN);
  // An empty list is a valid value, unlike null, which the table above shows being refused for the
  // same field.
  auto empty_list = read_catalog_seller_release(seller_release_with("genres", json::array()));
  ASSERT_TRUE(empty_list) << empty_list.error();
  EXPECT_TRUE(empty_list->genres.empty());
}

// Fixes which error is reported when an input has several, so a change in the order of the
// reader's checks shows up here even if each message stays the same.
TEST(RecordReaders, ErrorOrderAndForms) {
  using H = HybridCatalogCandidate;
  using S = SavedSellerCandidate;
  using C = CatalogSellerRelease;
  // Missing fields are reported in declared order: {} names release_id, although artist sorts
  // before it. Bad values go by sorted key, so with release_id "x" and artist 5 the message is
  // about the 5. In the array form a bad element beats a wrong length, both for the too short [1,
  // "x"] and for the nine elements with a 5 in eighth place. The array form also needs trailing
  // nulls that the object form may leave out.
  const struct {
    std::string (*read)(const char*);
    const char* input;
    const char* error;
  } cases[] = {
      // Object form: a bad value beats an absent field; of two bad values the smaller key wins.
      {outcome<H>, R"({"release_id": 1, "artist": "a", "country": "c", "uri": "u", "thumb": "t"})",
       "missing field `title`"},
      {outcome<H>, R"({"release_id": 1, "title": "t", "artist": "a", "country": "c", "uri": "u"})",
       "missing field `thumb`"},
      {outcome<H>, R"({"release_id": 1, "title": "t", "uri": "u", "thumb": "t"})", "missing field `artist`"},
      {outcome<H>, R"({"release_id": 1, "year": "1990", "artist": "a", "country": "c", "uri": "u", "thumb": "t"})",
       "invalid type: string \"1990\", expected i64"},
      {outcome<H>, R"({"release_id": 1, "title": "t", "artist": "a", "country": null, "uri": 5, "thumb": "t"})",
       "invalid type: null, expected a string"},
      {outcome<H>, R"({"title": "t", "release_id": "x", "artist": 5})", "invalid type: integer `5`, expected a string"},
      {outcome<H>, R"({"release_id": 1, "TITLE": "t", "artist": "a", "country": "c", "uri": "u", "thumb": "t"})",
       "missing field `title`"},
      {outcome<H>, R"({})", "missing field `release_id`"},
      // Array form.
      {outcome<H>, R"([1, null, "t", "a", null, "c", "u", "th"])", "ok"},
      {outcome<H>, R"([1, null, "t", "a", null, "c", "u"])",
       "invalid length 7, expected struct HybridCatalogCandidate with 8 elements"},
      {outcome<H>, R"([1, null, "t", "a", null, "c", "u", "th", 9])", "invalid length 9, expected fewer elements in array"},
      {outcome<H>, R"([1, null, "t", "a", null, "c", "u", "th", 9, 10])",
       "invalid length 10, expected fewer elements in array"},
      {outcome<H>, R"([1, "x"])", "invalid type: string \"x\", expected i64"},
      {outcome<H>, R"([])", "invalid length 0, expected struct HybridCatalogCandidate with 8 elements"},
      {outcome<H>, R"([1, null, "t", "a", null, "c", "th", 5, 9])", "invalid type: integer `5`, expected a string"},
      {outcome<C>, R"([1])", "invalid length 1, expected struct CatalogSellerRelease with 17 elements"},
      {outcome<S>, R"([1, 2, null, null, null, null])", "ok"},
      {outcome<S>, R"([1, 2])", "invalid length 2, expected struct SavedSellerCandidate with 6 elements"},
      {outcome<S>, R"([1, 2, null, null, null, null, null])", "invalid length 7, expected fewer elements in array"},
      // Neither object nor array.
      {outcome<S>, R"("1")", "invalid type: string \"1\", expected struct SavedSellerCandidate"},
      {outcome<S>, R"(12)", "invalid type: integer `12`, expected struct SavedSellerCandidate"},
      {outcome<H>, R"(null)", "invalid type: null, expected struct HybridCatalogCandidate"},
      {outcome<H>, R"(2.5)", "invalid type: floating point `2.5`, expected struct HybridCatalogCandidate"},
      {outcome<C>, R"(false)", "invalid type: boolean `false`, expected struct CatalogSellerRelease"},
      // SavedSellerCandidate fields.
      {outcome<S>, R"({"release_id": 1, "listing_id": 2})", "ok"},
      {outcome<S>, R"({"listing_id": 2})", "missing field `release_id`"},
      {outcome<S>, R"({"release_id": 2})", "missing field `listing_id`"},
      {outcome<S>, R"({"release_id": 1, "listing_id": 2, "price": "12.5"})", "invalid type: string \"12.5\", expected f64"},
      {outcome<S>, R"({"release_id": 1, "listing_id": 2, "condition": 5})", "invalid type: integer `5`, expected a string"},
      {outcome<S>, R"({"release_id": 1, "listing_id": 2.0})", "invalid type: floating point `2.0`, expected i64"},
      {outcome<S>, R"({"release_id": 1, "listing_id": null})", "invalid type: null, expected i64"},
  };
  // A case that should succeed expects the text "ok", so passing and failing inputs go through the
  // same comparison.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.error) << c.input;
}

TEST(RecordReaders, Values) {
  auto h = read_hybrid_catalog_candidate(
      json::parse(R"({"release_id": 5, "title": "T", "artist": "A", "country": "", "uri": "U", "thumb": "",
                      "extra": [1, 2]})"));
  ASSERT_TRUE(h) << h.error();
  // The empty country and thumb in the input equal the defaults of the fields not named here, and
  // master_id and year must be unset.
  EXPECT_EQ(*h, (HybridCatalogCandidate{.release_id = 5, .title = "T", .artist = "A", .uri = "U"}));
  // The array form follows the record's own order: uri before thumb here.
  auto ha = read_hybrid_catalog_candidate(json::parse(R"([5, 6, "T", "A", 1990, "C", "U", "TH"])"));
  ASSERT_TRUE(ha) << ha.error();
  EXPECT_EQ(*ha, (HybridCatalogCandidate{5, 6, "T", "A", 1990, "C", "U", "TH"}));

  // The js delimiter is needed because the text contains a closing parenthesis followed by a
  // quote, in "Mint (M)", which would end a plain raw string there.
  auto s = read_saved_seller_candidate(json::parse(R"js({"release_id": 1, "listing_id": 2, "price": 15,
      "condition": "Mint (M)", "thumb": "t", "uri": "u"})js"));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(*s, (SavedSellerCandidate{1, 2, 15.0, "Mint (M)", "t", "u"}));
  auto bare = read_saved_seller_candidate(json::parse(R"({"release_id": 1, "listing_id": 2})"));
  ASSERT_TRUE(bare);
  // The four fields not named here must be unset, so leaving them out of the object is no error.
  EXPECT_EQ(*bare, (SavedSellerCandidate{.release_id = 1, .listing_id = 2}));
  // The value stays with the caller.
  json kept = json::parse(R"({"release_id": 1, "listing_id": 2, "condition": "VG"})");
  json copy = kept;
  ASSERT_TRUE(read_saved_seller_candidate(kept));
  EXPECT_EQ(kept, copy);
}

// Object and array forms may be mixed in one list, and the output keeps the order of the input.
TEST(CollectHybridCandidates, InOrderOrNothing) {
  json items = json::parse(R"([
      {"release_id": 1, "title": "a", "artist": "x", "country": "c", "uri": "u1", "thumb": "t"},
      {"release_id": 1, "title": "b", "artist": "x", "country": "c", "uri": "u2", "thumb": "t"},
      [3, null, "c", "x", null, "c", "u3", "t"]])");
  json copy = items;
  auto r = collect_hybrid_candidates(items);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 3u);  // equal ids are not merged
  EXPECT_EQ((*r)[0].title, "a");
  EXPECT_EQ((*r)[1].title, "b");
  EXPECT_EQ((*r)[2].release_id, 3);
  EXPECT_EQ(items, copy);  // the reply stays whole for the caller

  // The first two items are still valid, but the third lacks its title, so the whole call fails
  // with that item's own message and no partial list is returned.
  json bad = items;
  bad[2] = json::parse(R"({"release_id": 3, "artist": "x", "country": "c", "uri": "u3", "thumb": "t"})");
  auto failed = collect_hybrid_candidates(bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "missing field `title`");

  // An empty reply is a success with no candidates, not an error.
  auto empty = collect_hybrid_candidates(json::array());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// The map is keyed by release_id, so equal ids collapse, unlike in the candidate list above. Three
// records with ids 7, 7 and 8 give two entries, and the second record's title is the one left
// under 7.
TEST(CollectCatalogReleaseMapFromJson, LaterRecordWins) {
  json a = seller_release_with("release_id", 7);
  json b = seller_release_with("release_id", 7);
  b["title"] = "later";
  json c = seller_release_with("release_id", 8);
  auto r = collect_catalog_release_map_from_json(json::array_t{a, b, c});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(r->at(7).title, "later");
  EXPECT_EQ(r->at(8).release_id, 8);

  auto empty = collect_catalog_release_map_from_json({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // The bad record sits between two valid ones; its error alone decides the result, and neither
  // neighbour is returned.
  auto failed = collect_catalog_release_map_from_json(json::array_t{a, seller_release_with("genres", 3), c});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "invalid type: integer `3`, expected a sequence");
}

}  // namespace
}  // namespace tovenal_desktop_lib::records
