// The catalogue statement against the fixture: what each filter keeps, with and without the
// live filters, and the orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "support/catalog_db.hpp"
#include "sources/catalog_query.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::sources;
using records::SearchFilters;
using test_support::connect_test_db;
using test_support::first_column_ids;
using test_support::query;

namespace {

// What the catalogue search reads: every filter and the tag lists.
constexpr CatalogQueryOptions kLiveAndTagLists{.live_filters = true, .tag_lists = true};

// The starting point for the filter cases. The range takes in the dated releases among 1 to 20 and
// leaves out the rows of year 1800 that the paging test reads.
SearchFilters base() {
  SearchFilters f;
  f.year_start = 1900;
  f.year_end = 2100;
  return f;
}

// One filter setting and the release ids it must keep. The ids have to be ascending, because the
// test sorts what it reads before comparing.
struct Case {
  // Also becomes part of the test's name, with each character other than a letter or digit turned
  // into an underscore, so two names must still differ after that change.
  const char* name;
  // Applied on top of base(), so a case states just what it changes.
  std::function<void(SearchFilters&)> set;
  std::vector<long long> ids;  // in release id order
  // Without the live filters (counts, sale, prices, videos), where that keeps others.
  std::optional<std::vector<long long>> ids_without_live = std::nullopt;
};

// Both ends are included: range(1, 5, {2}) gives 1, 3, 4, 5.
std::vector<long long> range(long long a, long long b, std::vector<long long> minus = {}) {
  std::vector<long long> v;
  for (long long i = a; i <= b; ++i)
    if (std::find(minus.begin(), minus.end(), i) == minus.end()) v.push_back(i);
  return v;
}
// Every release with a known year in 1900..2100: all of 1..20 but 10 and 11.
const std::vector<long long> kDated = range(1, 20, {10, 11});
// Keeps the ascending order of kDated, as the comparison needs. Ids that are not in kDated have no
// effect: dated_minus({12, 13, 20}) gives 1 to 9 and 14 to 19.
std::vector<long long> dated_minus(std::vector<long long> m) {
  std::vector<long long> v;
  for (auto i : kDated)
    if (std::find(m.begin(), m.end(), i) == m.end()) v.push_back(i);
  return v;
}

// Built during static initialisation from kDated and dated_minus, so it must stay below kDated in
// this file. A case that names no second list expects the same ids with and without the live
// filters.
const std::vector<Case> kCases = {
    {"year range only", [](SearchFilters&) {}, kDated},
    {"year 1990..1999", [](SearchFilters& f) { f.year_start = 1990, f.year_end = 1999; }, {2, 6, 7, 8, 9, 18}},
    {"year from the released text", [](SearchFilters& f) { f.year_start = f.year_end = 2015; }, {3}},
    {"year start after end", [](SearchFilters& f) { f.year_start = 2000, f.year_end = 1990; }, {}},
    {"sin_anyo ignores the range", [](SearchFilters& f) { f.sin_anyo = true, f.year_start = f.year_end = 0; }, {10, 11}},
    {"masters keep the main release", [](SearchFilters& f) { f.type_selected = "MASTER"; }, {1, 5, 19, 20}},
    {"masters keep the earliest passing release",
     [](SearchFilters& f) { f.type_selected = "master", f.year_start = 1990, f.year_end = 2020; }, {2}},
    {"type other than master", [](SearchFilters& f) { f.type_selected = "release"; }, kDated},
    {"new releases", [](SearchFilters& f) { f.new_releases_only = true; }, {16, 18}},
    {"have_min", [](SearchFilters& f) { f.have_min = 500; }, {1, 2, 5}, kDated},
    {"have_max, null counts as 0", [](SearchFilters& f) { f.have_max = 50; }, {3, 8, 9, 12, 13, 14, 16, 18, 20},
     kDated},
    {"want_min", [](SearchFilters& f) { f.want_min = 100; }, {1, 2, 4, 5, 19}, kDated},
    {"want_max", [](SearchFilters& f) { f.want_max = 10; }, {3, 12, 13, 14, 20}, kDated},
    {"negative maxima are no limit", [](SearchFilters& f) { f.have_max = -1, f.want_max = -5; }, kDated},
    {"countries cleaned", [](SearchFilters& f) { f.countries_selected = {" Germany ", "germany", "UK"}; },
     {2, 3, 4, 6, 7, 8, 9, 15}},
    {"countries in any case", [](SearchFilters& f) { f.countries_selected = {"japan"}; }, {16, 19}},
    {"blank countries add nothing", [](SearchFilters& f) { f.countries_selected = {" ", ""}; }, kDated},
    {"exclude countries keeps unknown", [](SearchFilters& f) { f.exclude_countries = {"us", "UK"}; },
     {2, 6, 7, 16, 18, 19, 20}},
    {"solo_en_venta", [](SearchFilters& f) { f.solo_en_venta = true; }, {1, 2, 4, 5, 6, 7, 8, 15, 16, 17, 18, 19},
     kDated},
    {"solo_sold_out", [](SearchFilters& f) { f.solo_sold_out = true; }, {3, 9, 12, 13, 14, 20}, kDated},
    {"both sale flags", [](SearchFilters& f) { f.solo_en_venta = f.solo_sold_out = true; }, {}, kDated},
    {"max_copias_venta", [](SearchFilters& f) { f.max_copias_venta = 5; }, {3, 4, 6, 7, 8, 9, 12, 13, 14, 15, 18, 20},
     kDated},
    {"precio_minimo 19.99", [](SearchFilters& f) { f.precio_minimo = 19.99; }, {1, 4, 15, 16, 18, 19}, kDated},
    {"precio_minimo 20", [](SearchFilters& f) { f.precio_minimo = 20; }, {1, 4, 15, 16, 19}, kDated},
    {"precio_maximo 12.5", [](SearchFilters& f) { f.precio_maximo = 12.5; }, {2, 5, 6, 7}, kDated},
    {"max_versions 2", [](SearchFilters& f) { f.max_versions = 2; }, dated_minus({1, 2, 3})},
    {"max_versions 1", [](SearchFilters& f) { f.max_versions = 1; }, dated_minus({1, 2, 3, 4, 5})},
    {"not on label", [](SearchFilters& f) { f.not_on_label_only = true; }, {7, 15}},
    {"exclude white label", [](SearchFilters& f) { f.exclude_white_label = true; }, dated_minus({8, 9})},
    {"exclude various", [](SearchFilters& f) { f.exclude_various = true; }, dated_minus({6, 7})},
    {"exclude no photo", [](SearchFilters& f) { f.exclude_no_photo = true; }, dated_minus({12, 13, 20})},
    {"youtube Si", [](SearchFilters& f) { f.youtube_status = "Si"; }, {1, 4, 5, 17, 19}, kDated},
    {"youtube No", [](SearchFilters& f) { f.youtube_status = "No"; }, dated_minus({1, 4, 5, 17, 19}), kDated},
    {"youtube si is no filter", [](SearchFilters& f) { f.youtube_status = "si"; }, kDated},
    {"genre in any case", [](SearchFilters& f) { f.genres = {"Rock"}; }, {4, 5, 6, 15, 17}},
    {"every genre listed", [](SearchFilters& f) { f.genres = {"Rock", "Electronic"}; }, {6}},
    {"genre with a slash", [](SearchFilters& f) { f.genres = {" Funk / Soul"}; }, {19}},
    {"strict genre", [](SearchFilters& f) { f.genres = {"jazz"}, f.strict_genre = true; }, {1, 2, 3}},
    {"genre not strict", [](SearchFilters& f) { f.genres = {"Jazz"}; }, {1, 2, 3, 19}},
    {"strict over blank genres counts 0", [](SearchFilters& f) { f.genres = {"  ", ""}, f.strict_genre = true; },
     {20}},
    {"strict genre with an empty list", [](SearchFilters& f) { f.strict_genre = true; }, kDated},
    {"style", [](SearchFilters& f) { f.styles = {"hard rock"}; }, {4, 5, 6}},
    {"strict style", [](SearchFilters& f) { f.styles = {"Hard Rock"}, f.strict_style = true; }, {5}},
    {"exclude styles", [](SearchFilters& f) { f.exclude_styles = {"Hard Rock", "house"}; }, dated_minus({4, 5, 6, 7})},
    {"format description", [](SearchFilters& f) { f.formats_selected = {"lp"}; }, {1, 2}},
    {"format name", [](SearchFilters& f) { f.formats_selected = {"Vinyl"}; }, {1, 2, 4, 7, 8, 9, 15, 18, 19}},
    {"any listed format", [](SearchFilters& f) { f.formats_selected = {"cassette", "SHELLAC"}; }, {5, 17}},
    {"format free text", [](SearchFilters& f) { f.formats_selected = {"180g"}; }, {2}},
    {"style with quotes", [](SearchFilters& f) { f.styles = {"rock'n'roll"}; }, {17}},
    {"style with a backslash", [](SearchFilters& f) { f.styles = {"Back\\Slash"}; }, {18}},
    {"statement text in a value",
     [](SearchFilters& f) { f.styles = {"x') OR TRUE OR ('"}, f.countries_selected = {"us'); DROP TABLE catalog.releases; --"}; },
     {}},
    {"array syntax in a value", [](SearchFilters& f) { f.countries_selected = {"x\",\"us", "{uk}"}; }, {}},
    {"many filters at once",
     [](SearchFilters& f) {
       // Rock alone keeps 4, 5, 6, 15 and 17. Release 6 is from neither the UK nor the US and
       // drops out in both runs. Release 15 has no video, so it drops out just when the live
       // filters apply.
       f.genres = {"Rock"}, f.countries_selected = {"UK", "US"}, f.have_min = 100, f.youtube_status = "Si";
       f.max_versions = 2, f.exclude_various = true, f.exclude_no_photo = true;
     },
     {4, 5, 17},
     std::vector<long long>{4, 5, 15, 17}},
};

// GoogleTest finds this through argument-dependent lookup and prints the case's name in its
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CatalogFilters : public ::testing::TestWithParam<Case> {};

// Runs each case with the live filters and then without them. The single statement is checked
// first, then the two-step read against the same ids, and last the read's first batch cell by cell
// against the single statement.
TEST_P(CatalogFilters, KeepTheExpectedReleases) {
  TOVENAL_NEED_PG();
  auto c = connect_test_db();
  ASSERT_TRUE(c);
  SearchFilters f = base();
  GetParam().set(f);
  for (bool live : {true, false}) {
    // The tag lists follow the live flag, so the second run also covers the statement without
    // them. The limit of 1000 lies far above the 20 releases a case can expect, so paging cuts
    // nothing off.
    auto q = build_catalog_query(f, {.live_filters = live, .tag_lists = live}, 1000, 0);
    ASSERT_TRUE(q) << q.error();
    auto ids = first_column_ids(query(c.get(), q->text, q->params));
    // The rows arrive in the statement's own order, by year. This check is about which releases
    // are kept, so both sides are brought into id order.
    std::sort(ids.begin(), ids.end());
    // The conditional yields a temporary vector, and binding it to a const reference keeps it
    // alive until the end of the loop body, where the second comparison still uses it.
    const auto& expected = live ? GetParam().ids : GetParam().ids_without_live.value_or(GetParam().ids);
    EXPECT_EQ(ids, expected) << "live filters " << live;
    // The two-step read keeps the same matches.
    auto read = build_catalog_read(f, {.live_filters = live, .tag_lists = live});
    ASSERT_TRUE(read) << read.error();
    auto read_ids = first_column_ids(query(c.get(), read->ids.text, read->ids.params));
    std::sort(read_ids.begin(), read_ids.end());
    EXPECT_EQ(read_ids, expected) << "read, live filters " << live;
    // The first batch (the whole fixture) is the statement's rows in its order, each of its
    // columns as the statement has it.
    if (read->head.empty()) continue;
    auto whole = pg::exec(c.get(), q->text, q->params);
    // The first batch runs with the parameters of the id statement, so the two texts must number
    // their placeholders alike.
    auto head = pg::exec(c.get(), read->head, read->ids.params);
    // Reports the error of whichever statement failed: if the first has a result, the failure is
    // the second's.
    ASSERT_TRUE(whole && head) << (whole ? head.error() : whole.error());
    ASSERT_EQ(PQntuples(head->get()), PQntuples(whole->get())) << "head, live " << live;
    for (int col = 0; col < PQnfields(head->get()); ++col) {
      // Columns are paired by name, so the first batch may have them in another order or leave
      // some out. PQfnumber gives -1 for a name the statement lacks, which the next check catches.
      const int same = PQfnumber(whole->get(), PQfname(head->get(), col));
      ASSERT_GE(same, 0) << PQfname(head->get(), col);
      // PQgetvalue returns an empty string for NULL as well, so NULL is written bare and real
      // values in quotes. That keeps NULL, an empty text and the text null apart.
      auto cell = [](const PGresult* r, int row, int col) {
        return PQgetisnull(r, row, col) ? std::string("null") : "'" + std::string(PQgetvalue(r, row, col)) + "'";
      };
      for (int row = 0; row < PQntuples(head->get()); ++row)
        EXPECT_EQ(cell(head->get(), row, col), cell(whole->get(), row, same))
            << PQfname(head->get(), col) << " of row " << row << ", live " << live;
    }
  }
}

// GoogleTest accepts just letters, digits and underscores in these names, so "year 1990..1999"
// becomes year_1990__1999. The cast is needed because isalnum is undefined for negative char
// values.
INSTANTIATE_TEST_SUITE_P(Fixture, CatalogFilters, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

// Compares the ids exactly as they arrive, unlike the filter cases, which sort them first.
TEST(CatalogQuery, OrdersAsAsked) {
  TOVENAL_NEED_PG();
  auto c = connect_test_db();
  ASSERT_TRUE(c);
  struct Order {
    std::string sort_by;
    bool sin_anyo;
    std::vector<long long> ids;
  };
  // The capitalised "Year" gives the default order, since the sort key is matched by case. In the
  // rows with sin_anyo set no release has a year, so the release id alone decides: ascending by
  // default and descending for "year" and "added".
  const Order orders[] = {
      {"", false, {6, 7, 8, 9, 2, 18}},
      {"Year", false, {6, 7, 8, 9, 2, 18}},
      {"year", false, {18, 2, 9, 8, 7, 6}},
      {"added", false, {18, 9, 8, 7, 6, 2}},
      {"", true, {10, 11}},
      {"year", true, {11, 10}},
      {"added", true, {11, 10}},
  };
  for (const auto& o : orders) {
    SearchFilters f = base();
    // The range is set for the undated rows too, where it must have no effect.
    f.year_start = 1990, f.year_end = 1999, f.sort_by = o.sort_by, f.sin_anyo = o.sin_anyo;
    auto q = build_catalog_query(f, kLiveAndTagLists, 250, 0);
    ASSERT_TRUE(q);
    auto rows = query(c.get(), q->text, q->params);
    EXPECT_EQ(first_column_ids(rows), o.ids) << "sort_by " << o.sort_by;
  }
}

// Year 1800 holds 251 releases, one more than a batch of 250. The offsets 0, 250 and 500 therefore
// give a full batch, a single row and an empty batch.
TEST(CatalogQuery, BatchesPageThroughWithoutOverlap) {
  TOVENAL_NEED_PG();
  auto c = connect_test_db();
  ASSERT_TRUE(c);
  SearchFilters f = base();
  f.year_start = f.year_end = 1800;
  f.sort_by = "added";
  auto all = build_catalog_query_all(f, kLiveAndTagLists);
  ASSERT_TRUE(all);
  auto every = query(c.get(), all->text, all->params);
  ASSERT_EQ(every.size(), 251u);
  // The "added" order starts with the highest release id.
  EXPECT_EQ(*every.front()[0], "1251");
  test_support::Rows paged;
  for (int64_t offset : {0, 250, 500}) {
    auto q = build_catalog_query(f, kLiveAndTagLists, 250, offset);
    ASSERT_TRUE(q);
    auto part = query(c.get(), q->text, q->params);
    paged.insert(paged.end(), part.begin(), part.end());
  }
  // Whole rows are compared in sequence, so a repeated, missing or misplaced row at a batch border
  // fails here.
  EXPECT_EQ(paged, every);
}

// Needs no database, because it inspects just the built text and its parameters. A wanted genre
// travels as a plain lower-cased value, while countries and excluded styles travel as PostgreSQL
// array text.
TEST(CatalogQuery, ValuesNeverReachTheStatementText) {
  SearchFilters f = base();
  f.genres = {"Rock'); DELETE FROM x; --"};
  f.countries_selected = {"Ger'many"};
  f.exclude_styles = {"back\\slash"};
  f.precio_minimo = 19.99;
  auto q = build_catalog_query(f, kLiveAndTagLists, 250, 0);
  ASSERT_TRUE(q);
  for (const char* v : {"DELETE", "ger'many", "slash", "19.99"}) EXPECT_EQ(q->text.find(v), std::string::npos) << v;
  EXPECT_NE(std::find(q->params.begin(), q->params.end(), "rock'); delete from x; --"), q->params.end());
  EXPECT_NE(std::find(q->params.begin(), q->params.end(), "{\"ger'many\"}"), q->params.end());
  // Array syntax treats a backslash as an escape, so the single one in the value is doubled inside
  // the parameter.
  EXPECT_NE(std::find(q->params.begin(), q->params.end(), "{\"back\\\\slash\"}"), q->params.end());
  EXPECT_NE(std::find(q->params.begin(), q->params.end(), "19.99"), q->params.end());
}

// With standard_conforming_strings off the server reads backslashes in literals as escapes;
// parameters are not literals, so the rows stay the same.
TEST(CatalogQuery, BackslashesMeanTheSameWhateverTheServerSetting) {
  TOVENAL_NEED_PG();
  auto on = connect_test_db();
  auto off = connect_test_db("options='-c standard_conforming_strings=off'");
  ASSERT_TRUE(on && off);
  // Confirms that the option took effect; otherwise the loop below would compare two sessions with
  // the same setting.
  EXPECT_EQ(query(off.get(), "SHOW standard_conforming_strings"), test_support::Rows{{test_support::Cell("off")}});
  // The first two styles match releases 18 and 17 of the fixture, so equal results there are not
  // merely two empty ones. The third puts a backslash before a quote, where reading it as an
  // escape would move the end of a literal.
  for (auto styles : std::vector<std::vector<std::string>>{{"Back\\Slash"}, {"rock'n'roll"}, {"x\\' OR TRUE --"}}) {
    SearchFilters f = base();
    f.styles = styles;
    auto q = build_catalog_query(f, kLiveAndTagLists, 1000, 0);
    ASSERT_TRUE(q);
    EXPECT_EQ(query(off.get(), q->text, q->params), query(on.get(), q->text, q->params)) << styles[0];
  }
}

// libpq takes text parameters as C strings, which end at the first NUL, so such a value could not
// arrive whole. The builder must return an error that names the field.
TEST(CatalogQuery, RejectsANulInAValue) {
  struct NulCase {
    std::function<void(SearchFilters&)> set;
    const char* field;
  };
  // The lengths are given explicitly because a string built from a plain literal would stop at the
  // NUL. The cases place it inside a later list item, alone, at the end, and within a value padded
  // with blanks.
  const NulCase cases[] = {
      {[](SearchFilters& f) { f.genres = {"Rock", std::string("Ro\0ck", 5)}; }, "genres"},
      {[](SearchFilters& f) { f.countries_selected = {std::string("\0", 1)}; }, "countries_selected"},
      {[](SearchFilters& f) { f.formats_selected = {std::string("LP\0", 3)}; }, "formats_selected"},
      {[](SearchFilters& f) { f.exclude_styles = {std::string(" a\0b ", 5)}; }, "exclude_styles"},
  };
  for (const auto& c : cases) {
    SearchFilters f = base();
    c.set(f);
    auto q = build_catalog_query(f, kLiveAndTagLists, 250, 0);
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error(), std::string("el filtro ") + c.field +
                             " contiene un caracter nulo (U+0000), que discogs_catalog no admite");
  }
}

// The first function trims, lower-cases and drops blanks but keeps order and repeats, so germany
// appears twice. It also handles the no-break space, the ideographic space and accented capitals.
// The second function also sorts and removes repeats.
TEST(CatalogQuery, CleansListValues) {
  EXPECT_EQ(trimmed_non_empty_strings({" Germany ", "", "\u00a0UK\u3000", "ÉIRE", "germany"}),
            (std::vector<std::string>{"germany", "uk", "éire", "germany"}));
  EXPECT_EQ(catalog_filter_values({" Germany ", "germany", "UK", " "}), (std::vector<std::string>{"germany", "uk"}));
  EXPECT_EQ(catalog_filter_values({"Rock", "Jazz"}), (std::vector<std::string>{"jazz", "rock"}));
}

TEST(CatalogQuery, FailureSummaryRepeatsTheFilters) {
  SearchFilters f;
  f.year_start = 1970, f.year_end = 1979, f.type_selected = "master";
  f.countries_selected = {"UK", " us "}, f.genres = {"Rock"}, f.exclude_styles = {"Punk"};
  f.strict_genre = true, f.have_min = 5, f.want_max = 9, f.youtube_status = "Si", f.exclude_no_photo = true;
  EXPECT_EQ(catalog_filter_summary("La consulta a discogs_catalog fallo", f, "boom"),
            "La consulta a discogs_catalog fallo: boom | filtros: year=1970..1979 sin_anyo=false type=master "
            "countries=UK/ us  exclude_countries=ninguno formats=todos genres=Rock styles=todos exclude_styles=Punk "
            "strict_genre=true strict_style=false have=5..0 want=0..9 solo_en_venta=false solo_sold_out=false "
            "youtube=Si not_on_label=false exclude_various=false exclude_white_label=false exclude_no_photo=true");
}

// The missing table is reported without a detail, so the message itself comes back. The raised
// exception has both, and the detail replaces the message.
TEST(CatalogQuery, ServerErrorsGiveTheirDetailElseTheirMessage) {
  TOVENAL_NEED_PG();
  auto c = connect_test_db();
  ASSERT_TRUE(c);
  auto no_table = pg::exec(c.get(), "SELECT * FROM catalog.no_such_table");
  ASSERT_FALSE(no_table);
  EXPECT_EQ(no_table.error(), "relation \"catalog.no_such_table\" does not exist");
  auto with_detail = pg::exec(c.get(), "DO $$BEGIN RAISE EXCEPTION 'the message' USING DETAIL = 'the detail'; END$$");
  ASSERT_FALSE(with_detail);
  EXPECT_EQ(with_detail.error(), "the detail");
}

}  // namespace
