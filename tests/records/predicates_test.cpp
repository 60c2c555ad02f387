// The two filter predicates, field by field: every filter field each one reads has cases that
// pass and cases that fail, starting from a release and a filter set that match.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "records/predicates.hpp"

namespace tovenal_desktop_lib::records {
namespace {

using FilterEdit = std::function<void(SearchFilters&)>;

// The tests of both predicates start from this set, and each case then edits it. The open year
// range means different things to the two: release_matches_filters() still refuses a release whose
// year is 0 or missing, while seller_release_matches_filters() drops the year condition, so a row
// without a year passes.
SearchFilters open_filters() {
  SearchFilters f;
  f.year_start = 0;
  // The exact value matters to the seller predicate: with 9998 the year condition applies again,
  // and a row without a year fails.
  f.year_end = 9999;
  f.type_selected = "Todos";
  f.youtube_status = "Todos";
  return f;
}

// ---- release_matches_filters -------------------------------------------------------------

const char* kRelease = R"({
  "id": 1001, "title": "Noches De Cobre", "year": 1979, "country": "Spain",
  "artists_sort": "Quintero, Marisol", "artists": [{"name": "Marisol Quintero"}],
  "labels": [{"name": "Discos Farola", "catno": "FAR-204"}],
  "formats": [{"name": "Vinyl", "descriptions": ["LP", "Album"], "text": "Gatefold"}],
  "community": {"have": 312, "want": 845, "rating": {"count": 57, "average": 4.2}},
  "genres": ["Rock", "Latin"], "styles": ["Flamenco"],
  "videos": [{"uri": "https://www.youtube.com/watch?v=aaaaaaaaaaa"}],
  "num_for_sale": 14, "lowest_price": 38.5,
  "thumb": "https://i.discogs.com/img/R-150-1001.jpg"})";

// One row of the table: an edit of the open filters, a change to the baseline release and the
// answer expected. The baseline itself matches, so when a case expects false the cause lies in its
// own edit or patch. That holds only while kRelease and open_filters() go on matching each other.
struct ReleaseCase {
  const char* name;
  // Runs on a fresh open_filters(), so it sets just the fields the case is about. For the counts,
  // the rating and the prices a bound of 0 sets no condition, and a negative have_max sets none
  // either. The bounds are inclusive: with 312 in the release, have_min 312 passes and 313 fails.
  FilterEdit filters;
  // Objects are merged member by member, but an array or a plain value is replaced whole.
  // {"community": {"have": "12"}} changes that one count and keeps want and rating, while a patch
  // with "labels" swaps the entire list. A patch that sets "community" to null takes both counts
  // and the rating away at once.
  const char* patch;  // merged into the release; a null member removes it
  bool want;
  std::optional<std::string> fallback = std::nullopt;
};

// Stands above the table because globals of one source file are initialised in order and the table
// copies this function while it is being built. Defined below it, the copies would be taken from
// an object not yet initialised.
FilterEdit none = [](SearchFilters&) {};

// Counts are read tolerantly, so "12" is a count, and an unreadable one such as 9.5 counts as 0.
// The rating average is stricter: the text "4.5" gives no rating, and a missing rating fails a
// maximum as well as a minimum. For exclude_various any one of artists_sort, artist and the first
// name in artists is enough, but it must be the single word, so "Various Artists" stays. White
// label is also compared as a whole term. For not_on_label_only one matching label among several
// will do.
const ReleaseCase kReleaseCases[] = {
    {"baseline", none, "{}", true},
    {"fields it does not read",
     [](SearchFilters& f) {
       // The release has no master id, so a type condition like the one in the seller predicate
       // would turn this case false.
       f.type_selected = "master";
       // The patch gives the release 5 versions, so the case would fail if this limit of 1 were
       // applied.
       f.max_versions = 1;
       f.new_releases_only = true;
       f.tope_resultados = 1;
       f.sort_by = "year";
     },
     R"({"version_count": 5})", true},

    // not_on_label_only
    {"not on label: matching label", [](SearchFilters& f) { f.not_on_label_only = true; },
     R"({"labels": [{"name": "Discos"}, {"name": " \u00a0Not On Label (Marisol Self-released) "}]})", true},
    {"not on label: other labels", [](SearchFilters& f) { f.not_on_label_only = true; }, "{}", false},
    {"not on label: no labels", [](SearchFilters& f) { f.not_on_label_only = true; }, R"({"labels": null})", false},
    {"not on label: empty labels", [](SearchFilters& f) { f.not_on_label_only = true; }, R"({"labels": []})", false},
    {"not on label: name not a string", [](SearchFilters& f) { f.not_on_label_only = true; },
     R"({"labels": [{"name": 5}]})", false},
    {"not on label: off", none, R"({"labels": []})", true},

    // exclude_white_label
    {"white label: description", [](SearchFilters& f) { f.exclude_white_label = true; },
     R"({"formats": [{"name": "Vinyl", "descriptions": ["  White Label "]}]})", false},
    {"white label: term must match whole", [](SearchFilters& f) { f.exclude_white_label = true; },
     R"({"formats": [{"name": "Vinyl", "descriptions": ["White Label Promo"]}]})", true},
    {"white label: off", none, R"({"formats": [{"name": "Vinyl", "text": "White Label"}]})", true},

    // exclude_various
    {"various: artists_sort", [](SearchFilters& f) { f.exclude_various = true; }, R"({"artists_sort": "Various"})",
     false},
    {"various: two words stay", [](SearchFilters& f) { f.exclude_various = true; },
     R"({"artists_sort": "Various Artists"})", true},
    {"various: artist", [](SearchFilters& f) { f.exclude_various = true; },
     R"({"artists_sort": null, "artist": "\u2003various"})", false},
    {"various: first artists name", [](SearchFilters& f) { f.exclude_various = true; },
     R"({"artists": [{"name": "  VARIOUS  "}]})", false},
    {"various: only the first artist counts", [](SearchFilters& f) { f.exclude_various = true; },
     R"({"artists": [{"name": "Marisol"}, {"name": "Various"}]})", true},
    {"various: off", none, R"({"artists_sort": "Various"})", true},

    // exclude_no_photo
    {"photo: own image", [](SearchFilters& f) { f.exclude_no_photo = true; }, "{}", true},
    {"photo: own image in images", [](SearchFilters& f) { f.exclude_no_photo = true; },
     R"({"thumb": "", "images": [{"uri150": "https://x/R-1.jpg"}]})", true},
    {"photo: none and no fallback", [](SearchFilters& f) { f.exclude_no_photo = true; },
     R"({"thumb": "https://x/spacer.gif"})", false},
    {"photo: empty fallback", [](SearchFilters& f) { f.exclude_no_photo = true; }, R"({"thumb": null})", false, ""},
    {"photo: placeholder fallback", [](SearchFilters& f) { f.exclude_no_photo = true; }, R"({"thumb": null})",
     false, "https://x/no-image.png"},
    {"photo: usable fallback", [](SearchFilters& f) { f.exclude_no_photo = true; }, R"({"thumb": null})", true,
     "https://x/R-90-1001.jpg"},
    {"photo: off", none, R"({"thumb": null})", true},

    // have_min / have_max, want_min / want_max
    {"have_min: at the bound", [](SearchFilters& f) { f.have_min = 312; }, "{}", true},
    {"have_min: below", [](SearchFilters& f) { f.have_min = 313; }, "{}", false},
    {"have_min: no community", [](SearchFilters& f) { f.have_min = 10; }, R"({"community": null})", false},
    {"have_min: count as text", [](SearchFilters& f) { f.have_min = 10; }, R"({"community": {"have": "12"}})", true},
    {"have_min 0 and have_max 0: no community", [](SearchFilters& f) {}, R"({"community": null})", true},
    {"have_max: at the bound", [](SearchFilters& f) { f.have_max = 312; }, "{}", true},
    {"have_max: above", [](SearchFilters& f) { f.have_max = 311; }, "{}", false},
    {"have_max: negative sets no bound", [](SearchFilters& f) { f.have_max = -1; }, "{}", true},
    {"want_min: at the bound", [](SearchFilters& f) { f.want_min = 845; }, "{}", true},
    {"want_min: below", [](SearchFilters& f) { f.want_min = 846; }, "{}", false},
    {"want_min: unreadable counts 0", [](SearchFilters& f) { f.want_min = 1; }, R"({"community": {"want": 9.5}})",
     false},
    {"want_max: at the bound", [](SearchFilters& f) { f.want_max = 845; }, "{}", true},
    {"want_max: above", [](SearchFilters& f) { f.want_max = 844; }, "{}", false},

    // rating_min / rating_max
    {"rating_min: below", [](SearchFilters& f) { f.rating_min = 4.3; }, "{}", false},
    {"rating_min: at the bound", [](SearchFilters& f) { f.rating_min = 4.2; }, "{}", true},
    {"rating_min: no rating", [](SearchFilters& f) { f.rating_min = 1; }, R"({"community": {"rating": null}})", false},
    {"rating_min: average 0", [](SearchFilters& f) { f.rating_min = 4; },
     R"({"community": {"rating": {"count": 0, "average": 0}}})", false},
    {"rating_min: average as text", [](SearchFilters& f) { f.rating_min = 4; },
     R"({"community": {"rating": {"average": "4.5"}}})", false},
    {"rating_max: above", [](SearchFilters& f) { f.rating_max = 4.1; }, "{}", false},
    {"rating_max: at the bound", [](SearchFilters& f) { f.rating_max = 4.2; }, "{}", true},
    {"rating_max: no rating", [](SearchFilters& f) { f.rating_max = 5; }, R"({"community": null})", false},
    {"rating: both 0 need no rating", none, R"({"community": null})", true},

    // year_start / year_end / sin_anyo
    {"year: in range", none, R"({"year": 1975})", true},
    {"year: 0", none, R"({"year": 0})", false},
    {"year: missing", none, R"({"year": null})", false},
    {"year: text", none, R"({"year": "1975"})", true},
    {"year: unreadable text", none, R"({"year": "c. 1975"})", false},
    {"year_start: at the bound", [](SearchFilters& f) { f.year_start = 1979; }, "{}", true},
    {"year_start: above the year", [](SearchFilters& f) { f.year_start = 1980; }, "{}", false},
    {"year_end: at the bound", [](SearchFilters& f) { f.year_end = 1979; }, "{}", true},
    {"year_end: below the year", [](SearchFilters& f) { f.year_end = 1978; }, "{}", false},
    {"sin_anyo: a year", [](SearchFilters& f) { f.sin_anyo = true; }, R"({"year": 1975})", false},
    {"sin_anyo: year 0", [](SearchFilters& f) { f.sin_anyo = true; }, R"({"year": 0})", true},
    {"sin_anyo: no year", [](SearchFilters& f) { f.sin_anyo = true; }, R"({"year": null})", true},
    {"sin_anyo: unreadable year", [](SearchFilters& f) { f.sin_anyo = true; }, R"({"year": "unknown"})", true},
    {"sin_anyo: year as text", [](SearchFilters& f) { f.sin_anyo = true; }, R"({"year": "1975"})", false},

    // genres / strict_genre
    {"genres: subset", [](SearchFilters& f) { f.genres = {" rock "}; }, "{}", true},
    {"genres: missing one", [](SearchFilters& f) { f.genres = {"Rock", "Jazz"}; }, "{}", false},
    {"genres: release has none", [](SearchFilters& f) { f.genres = {"Rock"}; }, R"({"genres": null})", false},
    {"genres: only blanks set no condition", [](SearchFilters& f) { f.genres = {"  "}; }, R"({"genres": null})",
     true},
    {"strict_genre: extra release genre", [](SearchFilters& f) { f.genres = {"Rock"}, f.strict_genre = true; }, "{}",
     false},
    {"strict_genre: same set", [](SearchFilters& f) { f.genres = {"latin", "ROCK", "rock"}, f.strict_genre = true; },
     "{}", true},
    {"strict_genre: without genres", [](SearchFilters& f) { f.strict_genre = true; }, "{}", true},

    // styles / strict_style / exclude_styles
    {"styles: present", [](SearchFilters& f) { f.styles = {"FLAMENCO"}; }, "{}", true},
    {"styles: absent", [](SearchFilters& f) { f.styles = {"Rumba"}; }, "{}", false},
    {"strict_style: extra release style", [](SearchFilters& f) { f.styles = {"Flamenco"}, f.strict_style = true; },
     R"({"styles": ["Flamenco", "Rumba"]})", false},
    {"strict_style: same set", [](SearchFilters& f) { f.styles = {"Flamenco"}, f.strict_style = true; }, "{}",
     true},
    {"exclude_styles: overlap", [](SearchFilters& f) { f.exclude_styles = {"Punk", " flamenco"}; }, "{}", false},
    {"exclude_styles: none shared", [](SearchFilters& f) { f.exclude_styles = {"Punk"}; }, "{}", true},

    // formats_selected
    {"formats: one present", [](SearchFilters& f) { f.formats_selected = {"CD", " lp "}; }, "{}", true},
    {"formats: free text counts", [](SearchFilters& f) { f.formats_selected = {"gatefold"}; }, "{}", true},
    {"formats: none present", [](SearchFilters& f) { f.formats_selected = {"CD"}; }, "{}", false},
    {"formats: only blanks fail every release", [](SearchFilters& f) { f.formats_selected = {" "}; }, "{}", false},

    // countries_selected / exclude_countries
    {"countries: normalised match", [](SearchFilters& f) { f.countries_selected = {"France", " SPAIN "}; },
     R"({"country": "\u00a0spain"})", true},
    {"countries: no match", [](SearchFilters& f) { f.countries_selected = {"France"}; }, "{}", false},
    {"countries: release has none", [](SearchFilters& f) { f.countries_selected = {"Spain"}; },
     R"({"country": null})", false},
    {"exclude_countries: match", [](SearchFilters& f) { f.exclude_countries = {"spain"}; }, "{}", false},
    {"exclude_countries: no match", [](SearchFilters& f) { f.exclude_countries = {"France"}; }, "{}", true},

    // youtube_status
    {"youtube Si: videos", [](SearchFilters& f) { f.youtube_status = "Si"; }, "{}", true},
    {"youtube Si: none", [](SearchFilters& f) { f.youtube_status = "Si"; }, R"({"videos": []})", false},
    {"youtube No: videos", [](SearchFilters& f) { f.youtube_status = "No"; }, "{}", false},
    {"youtube No: none", [](SearchFilters& f) { f.youtube_status = "No"; }, R"({"videos": null})", true},
    {"youtube si: no condition", [](SearchFilters& f) { f.youtube_status = "si"; }, R"({"videos": []})", true},

    // solo_en_venta / solo_sold_out / max_copias_venta
    {"solo_en_venta: copies", [](SearchFilters& f) { f.solo_en_venta = true; }, "{}", true},
    {"solo_en_venta: text 0", [](SearchFilters& f) { f.solo_en_venta = true; }, R"({"num_for_sale": "0"})", false},
    {"solo_en_venta: missing", [](SearchFilters& f) { f.solo_en_venta = true; }, R"({"num_for_sale": null})", false},
    {"solo_sold_out: copies", [](SearchFilters& f) { f.solo_sold_out = true; }, "{}", false},
    {"solo_sold_out: missing", [](SearchFilters& f) { f.solo_sold_out = true; }, R"({"num_for_sale": null})", true},
    {"max_copias_venta: above", [](SearchFilters& f) { f.max_copias_venta = 13; }, "{}", false},
    {"max_copias_venta: at the bound", [](SearchFilters& f) { f.max_copias_venta = 14; }, "{}", true},

    // precio_minimo / precio_maximo
    {"precio_minimo: at the bound", [](SearchFilters& f) { f.precio_minimo = 38.5; }, "{}", true},
    {"precio_minimo: below", [](SearchFilters& f) { f.precio_minimo = 40; }, "{}", false},
    {"precio_minimo: missing", [](SearchFilters& f) { f.precio_minimo = 1; }, R"({"lowest_price": null})", false},
    {"precio_maximo: decimal text", [](SearchFilters& f) { f.precio_maximo = 20; }, R"({"lowest_price": "19.99"})",
     true},
    {"precio_maximo: above", [](SearchFilters& f) { f.precio_maximo = 20; }, "{}", false},
    {"precio_maximo: missing", [](SearchFilters& f) { f.precio_maximo = 20; }, R"({"lowest_price": null})", false},
    {"precio_maximo: comma text", [](SearchFilters& f) { f.precio_maximo = 20; }, R"({"lowest_price": "12,50"})",
     false},
    // Not-a-number and infinite prices count as absent rather than slipping through the range.
    {"precio_maximo: text nan", [](SearchFilters& f) { f.precio_maximo = 20; }, R"({"lowest_price": "nan"})", false},
    {"precio_minimo: text inf", [](SearchFilters& f) { f.precio_minimo = 1; }, R"({"lowest_price": "inf"})", false},
    {"precio_maximo: text -Infinity", [](SearchFilters& f) { f.precio_maximo = 20; },
     R"({"lowest_price": "-Infinity"})", false},
    {"prices 0: no price needed", none, R"({"lowest_price": "nan"})", true},
};

// A year may be a text: "1975" is in range, while "c. 1975" counts as no year. Without sin_anyo a
// release with no year fails; with it the answer turns round, and just the releases whose year is
// 0, missing or unreadable pass. Wanted genres and styles must all be present, and the strict
// flags also refuse extra ones. For genres these are compared as sets, so {"latin", "ROCK",
// "rock"} equals the release's Rock and Latin. Of the wanted formats one is enough. A list of
// blanks sets no genre condition, but as a format list it refuses the release.
TEST(ReleaseMatchesFilters, FieldByField) {
  for (const auto& c : kReleaseCases) {
    SearchFilters f = open_filters();
    c.filters(f);
    // Parsed again for each case because merge_patch() changes the value in place; otherwise one
    // patch would carry over into the next case.
    json release = json::parse(kRelease);
    release.merge_patch(json::parse(c.patch));
    // The price is taken from the release's own lowest_price, so the patch sets it and no extra
    // argument is needed. Once either price bound is set, a price that is missing or unreadable
    // fails: "19.99" passes a maximum of 20, but "12,50" does not, although the amount meant is
    // lower.
    EXPECT_EQ(release_matches_filters(release, f, c.fallback), c.want) << c.name;
  }
}

TEST(ReleaseMatchesFilters, NotAnObject) {
  SearchFilters f = open_filters();
  // A value that is not an object has no year, which the open range would refuse. With sin_anyo
  // on, the lack of a year is what is asked for, so the first check can expect true and show that
  // failed lookups throw nothing.
  f.sin_anyo = true;
  EXPECT_TRUE(release_matches_filters(json(nullptr), f, std::nullopt));
  // Added on top of sin_anyo, so the year condition still holds and the refusal comes from the
  // photo: an array offers no image, and no fallback is passed.
  f.exclude_no_photo = true;
  EXPECT_FALSE(release_matches_filters(json::array(), f, std::nullopt));
}

// ---- seller_release_matches_filters ------------------------------------------------------

const CatalogSellerRelease kSellerRelease{
    .release_id = 42, .master_id = 7, .title = "Cinta Roja", .artist = "Vela", .year = 1987,
    .country = "Mexico", .thumb = "t.jpg", .uri = "u", .have = 10, .want = 20, .rating = 4.0,
    .version_count = 3, .has_youtube = true, .is_not_on_label = false, .genres = {"Electronic"},
    .styles = {"Synth-pop"}, .formats = {"Cassette", "Album"}};

using ReleaseEdit = std::function<void(CatalogSellerRelease&)>;
// Like none, it has to be defined before the table that copies it.
ReleaseEdit same = [](CatalogSellerRelease&) {};
// Comparisons with NaN are false, so a test written as "below the minimum or above the maximum"
// would let a NaN price through both ways. Infinity would pass any minimum. The cases with these
// two values make sure that such prices are first turned into absent ones.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The counterpart of ReleaseCase for the typed seller row. The row is a struct and not JSON, so a
// case changes it with a function instead of a merge patch, and the tolerant reading of texts
// plays no part here.
struct SellerCase {
  const char* name;
  FilterEdit filters;
  // Works on a copy of kSellerRelease. Optional fields are emptied with reset(), which is how a
  // row says that a year, a count, a rating or a master is not known.
  ReleaseEdit release;
  bool want;
  // The price belongs to the listing and is passed beside the row. The default of 15.0 lies
  // between the bounds that the passing cases use; std::nullopt stands for a listing without a
  // price, which fails as soon as a minimum or maximum is set and passes when both are 0.
  std::optional<double> price = 15.0;
};

// Several answers differ from those of release_matches_filters(). The strict flags compare the raw
// lengths of the lists: with "Electronic" and " electronic" in the row and one wanted genre the
// counts are 2 and 1, so the row fails although both texts are the same term. solo_sold_out
// refuses the matching baseline row outright. A type of "Master" needs a master id, and
// max_versions is checked, 3 versions passing a limit of 3 and failing a limit of 2.
const SellerCase kSellerCases[] = {
    {"baseline", none, same, true},
    {"fields it does not read",
     [](SearchFilters& f) {
       // This flag and max_copias_venta do set conditions in release_matches_filters(); here they
       // must leave the answer as it is.
       f.solo_en_venta = true;
       f.max_copias_venta = 1;
       f.tope_resultados = 1;
       f.new_releases_only = true;
       f.sort_by = "added";
     },
     [](CatalogSellerRelease& r) { r.title = "", r.uri = "", r.release_id = -1, r.master_id = -5; }, true},

    // year_start / year_end / sin_anyo
    {"year: open range, no year", none, [](CatalogSellerRelease& r) { r.year.reset(); }, true},
    {"year: open range, no year, sin_anyo", [](SearchFilters& f) { f.sin_anyo = true; }, same, true},
    {"year_start: no year", [](SearchFilters& f) { f.year_start = 1990; }, [](CatalogSellerRelease& r) { r.year.reset(); },
     false},
    {"year_start: at the bound", [](SearchFilters& f) { f.year_start = 1990; },
     [](CatalogSellerRelease& r) { r.year = 1990; }, true},
    {"year_start: below", [](SearchFilters& f) { f.year_start = 1990; }, [](CatalogSellerRelease& r) { r.year = 1989; },
     false},
    {"year_end: at the bound", [](SearchFilters& f) { f.year_end = 1987; }, same, true},
    {"year_end: above", [](SearchFilters& f) { f.year_end = 1986; }, same, false},
    {"year_end 9998 applies", [](SearchFilters& f) { f.year_end = 9998; }, [](CatalogSellerRelease& r) { r.year.reset(); },
     false},
    {"sin_anyo: no year", [](SearchFilters& f) { f.year_end = 2000, f.sin_anyo = true; },
     [](CatalogSellerRelease& r) { r.year.reset(); }, true},
    {"sin_anyo: a year", [](SearchFilters& f) { f.year_end = 2000, f.sin_anyo = true; }, same, false},
    {"sin_anyo off: no year", [](SearchFilters& f) { f.year_end = 2000; }, [](CatalogSellerRelease& r) { r.year.reset(); },
     false},

    // have_min / have_max / want_min / want_max
    {"have_min: at the bound", [](SearchFilters& f) { f.have_min = 10; }, same, true},
    {"have_min: below", [](SearchFilters& f) { f.have_min = 11; }, same, false},
    {"have_min: absent counts 0", [](SearchFilters& f) { f.have_min = 10; }, [](CatalogSellerRelease& r) { r.have.reset(); },
     false},
    {"have_max: above", [](SearchFilters& f) { f.have_max = 9; }, same, false},
    {"have_max: 0 sets no bound", [](SearchFilters& f) { f.have_max = 0; },
     [](CatalogSellerRelease& r) { r.have = INT64_MAX; }, true},
    {"want_min: at the bound", [](SearchFilters& f) { f.want_min = 20; }, same, true},
    {"want_min: below", [](SearchFilters& f) { f.want_min = 21; }, same, false},
    {"want_max: at the bound", [](SearchFilters& f) { f.want_max = 20; }, same, true},
    {"want_max: above", [](SearchFilters& f) { f.want_max = 19; }, same, false},

    // max_versions
    {"max_versions: at the bound", [](SearchFilters& f) { f.max_versions = 3; }, same, true},
    {"max_versions: above", [](SearchFilters& f) { f.max_versions = 2; }, same, false},

    // type_selected
    {"type master: no master", [](SearchFilters& f) { f.type_selected = "Master"; },
     [](CatalogSellerRelease& r) { r.master_id.reset(); }, false},
    {"type master: has master", [](SearchFilters& f) { f.type_selected = "MASTER"; }, same, true},
    {"type masters: no condition", [](SearchFilters& f) { f.type_selected = "masters"; },
     [](CatalogSellerRelease& r) { r.master_id.reset(); }, true},
    {"type master with a blank: no condition", [](SearchFilters& f) { f.type_selected = " master"; },
     [](CatalogSellerRelease& r) { r.master_id.reset(); }, true},

    // countries_selected / exclude_countries
    {"countries: normalised match", [](SearchFilters& f) { f.countries_selected = {"mexico"}; },
     [](CatalogSellerRelease& r) { r.country = "  MEXICO\u00a0"; }, true},
    {"countries: no match", [](SearchFilters& f) { f.countries_selected = {"Spain"}; }, same, false},
    {"exclude_countries: match", [](SearchFilters& f) { f.exclude_countries = {" méxico", "MEXICO"}; }, same, false},
    {"exclude_countries: no match", [](SearchFilters& f) { f.exclude_countries = {"Spain"}; }, same, true},

    // genres / styles / strict
    {"genres: normalised match", [](SearchFilters& f) { f.genres = {" electronic "}; }, same, true},
    {"genres: missing", [](SearchFilters& f) { f.genres = {"Electronic", "Rock"}; }, same, false},
    {"genres: release has none", [](SearchFilters& f) { f.genres = {"Electronic"}; },
     [](CatalogSellerRelease& r) { r.genres.clear(); }, false},
    {"strict_genre: one more genre", [](SearchFilters& f) { f.genres = {"Electronic"}, f.strict_genre = true; },
     [](CatalogSellerRelease& r) { r.genres.push_back("Pop"); }, false},
    {"strict_genre off: one more genre", [](SearchFilters& f) { f.genres = {"Electronic"}; },
     [](CatalogSellerRelease& r) { r.genres.push_back("Pop"); }, true},
    {"strict_genre: raw counts", [](SearchFilters& f) { f.genres = {"Electronic"}, f.strict_genre = true; },
     [](CatalogSellerRelease& r) { r.genres.push_back(" electronic"); }, false},
    {"strict_genre: equal counts", [](SearchFilters& f) { f.genres = {"electronic"}, f.strict_genre = true; }, same,
     true},
    {"styles: match", [](SearchFilters& f) { f.styles = {"SYNTH-POP"}; }, same, true},
    {"styles: missing", [](SearchFilters& f) { f.styles = {"Techno"}; }, same, false},
    {"strict_style: one more style", [](SearchFilters& f) { f.styles = {"Synth-pop"}, f.strict_style = true; },
     [](CatalogSellerRelease& r) { r.styles.push_back("New Wave"); }, false},
    {"strict_style: equal counts", [](SearchFilters& f) { f.styles = {"Synth-pop"}, f.strict_style = true; }, same,
     true},
    {"exclude_styles: match", [](SearchFilters& f) { f.exclude_styles = {"Punk", "synth-pop "}; }, same, false},
    {"exclude_styles: no match", [](SearchFilters& f) { f.exclude_styles = {"Punk"}; }, same, true},

    // formats_selected
    {"formats: one matches", [](SearchFilters& f) { f.formats_selected = {"Vinyl", "cassette"}; }, same, true},
    {"formats: none matches", [](SearchFilters& f) { f.formats_selected = {"Vinyl"}; }, same, false},

    // exclude_various / not_on_label_only / exclude_white_label / exclude_no_photo
    {"various: single word", [](SearchFilters& f) { f.exclude_various = true; },
     [](CatalogSellerRelease& r) { r.artist = "  VARIOUS "; }, false},
    {"various: two words", [](SearchFilters& f) { f.exclude_various = true; },
     [](CatalogSellerRelease& r) { r.artist = "Various Artists"; }, true},
    {"not on label: false", [](SearchFilters& f) { f.not_on_label_only = true; }, same, false},
    {"not on label: true", [](SearchFilters& f) { f.not_on_label_only = true; },
     [](CatalogSellerRelease& r) { r.is_not_on_label = true; }, true},
    {"white label: present", [](SearchFilters& f) { f.exclude_white_label = true; },
     [](CatalogSellerRelease& r) { r.formats.push_back(" White LABEL "); }, false},
    {"white label: longer term", [](SearchFilters& f) { f.exclude_white_label = true; },
     [](CatalogSellerRelease& r) { r.formats.push_back("White Label Promo"); }, true},
    {"photo: blank thumb", [](SearchFilters& f) { f.exclude_no_photo = true; },
     [](CatalogSellerRelease& r) { r.thumb = " \u3000"; }, false},
    {"photo: thumb", [](SearchFilters& f) { f.exclude_no_photo = true; }, same, true},

    // youtube_status
    {"youtube Si: videos", [](SearchFilters& f) { f.youtube_status = "Si"; }, same, true},
    {"youtube Si: none", [](SearchFilters& f) { f.youtube_status = "Si"; },
     [](CatalogSellerRelease& r) { r.has_youtube = false; }, false},
    {"youtube No: videos", [](SearchFilters& f) { f.youtube_status = "No"; }, same, false},
    {"youtube No: none", [](SearchFilters& f) { f.youtube_status = "No"; },
     [](CatalogSellerRelease& r) { r.has_youtube = false; }, true},
    {"youtube si: no condition", [](SearchFilters& f) { f.youtube_status = "si"; },
     [](CatalogSellerRelease& r) { r.has_youtube = false; }, true},
    {"youtube empty: no condition", [](SearchFilters& f) { f.youtube_status = ""; },
     [](CatalogSellerRelease& r) { r.has_youtube = false; }, true},

    // precio_minimo / precio_maximo: the listing's price
    {"precio_minimo: at the bound", [](SearchFilters& f) { f.precio_minimo = 15; }, same, true},
    {"precio_minimo: below", [](SearchFilters& f) { f.precio_minimo = 15.01; }, same, false},
    {"precio_minimo: no price", [](SearchFilters& f) { f.precio_minimo = 1; }, same, false, std::nullopt},
    {"precio_maximo: at the bound", [](SearchFilters& f) { f.precio_maximo = 15; }, same, true},
    {"precio_maximo: above", [](SearchFilters& f) { f.precio_maximo = 14.99; }, same, false},
    {"precio_maximo: no price", [](SearchFilters& f) { f.precio_maximo = 20; }, same, false, std::nullopt},
    {"prices 0: no price needed", none, same, true, std::nullopt},
    // A price that is not a finite number counts as absent.
    {"precio_maximo: NaN price", [](SearchFilters& f) { f.precio_maximo = 20; }, same, false, kNaN},
    {"precio_minimo: NaN price", [](SearchFilters& f) { f.precio_minimo = 1; }, same, false, kNaN},
    {"precio_minimo: infinite price", [](SearchFilters& f) { f.precio_minimo = 1; }, same, false, kInf},

    // solo_sold_out
    {"solo_sold_out: nothing matches", [](SearchFilters& f) { f.solo_sold_out = true; }, same, false},

    // rating_min / rating_max
    {"rating_min: at the bound", [](SearchFilters& f) { f.rating_min = 4; }, same, true},
    {"rating_min: below", [](SearchFilters& f) { f.rating_min = 4.5; }, same, false},
    {"rating_min 0: no rating", none, [](CatalogSellerRelease& r) { r.rating.reset(); }, true},
    {"rating_min: no rating", [](SearchFilters& f) { f.rating_min = 3.5; },
     [](CatalogSellerRelease& r) { r.rating.reset(); }, false},
    {"rating_max: above", [](SearchFilters& f) { f.rating_max = 3.9; }, same, false},
    {"rating_max: at the bound", [](SearchFilters& f) { f.rating_max = 4; }, same, true},
    // A rating that is not a finite number counts as absent, i.e. 0.
    {"rating_min: NaN rating", [](SearchFilters& f) { f.rating_min = 1; },
     [](CatalogSellerRelease& r) { r.rating = kNaN; }, false},
    {"rating_max: infinite rating", [](SearchFilters& f) { f.rating_max = 5; },
     [](CatalogSellerRelease& r) { r.rating = kInf; }, true},
};

// The year is checked once the range is narrower than 0 to 9999. In the open range sin_anyo has no
// effect either: the baseline row with its year 1987 passes with the flag on. With year_end 2000
// the flag counts again, and then a row without a year passes while 1987 fails. Absent counts are
// taken as 0, so have_min 10 refuses a row without have.
TEST(SellerReleaseMatchesFilters, FieldByField) {
  for (const auto& c : kSellerCases) {
    SearchFilters f = open_filters();
    c.filters(f);
    // kSellerRelease is const and shared by the cases, so each one edits a copy of its own.
    CatalogSellerRelease r = kSellerRelease;
    c.release(r);
    // A rating that is absent or not finite is taken as 0. It therefore fails a minimum of 1 but
    // passes a maximum of 5, where release_matches_filters() refuses a release without a rating.
    // Price bounds work the other way: an absent price fails both.
    EXPECT_EQ(seller_release_matches_filters(r, f, c.price), c.want) << c.name;
  }
}

// ---- the list tests ----------------------------------------------------------------------

TEST(NormalisedListTests, Table) {
  using V = std::vector<std::string>;
  // The first list is what there is, the second what is wanted. Wanting nothing is met even by an
  // empty list, so an empty filter sets no condition.
  EXPECT_TRUE(contains_all_normalised({}, {}));
  EXPECT_TRUE(contains_all_normalised({"a"}, {}));
  EXPECT_FALSE(contains_all_normalised({}, {"a"}));
  // Both sides are trimmed and lowered before they are compared, and "ROCK" and "rock" ask for the
  // same term twice. The lengths of the lists, 2 and 3, do not matter here.
  EXPECT_TRUE(contains_all_normalised({" Rock", "Pop "}, {"pop", "ROCK", "rock"}));
  EXPECT_FALSE(contains_all_normalised({"Rock"}, {"rock", "pop"}));
  // With nothing wanted there is nothing to share, so the answer is false, the opposite of
  // contains_all_normalised(). A caller for whom an empty list means "no condition" has to test
  // for that before calling.
  EXPECT_FALSE(contains_any_normalised({"a"}, {}));
  EXPECT_FALSE(contains_any_normalised({}, {"a"}));
  // One shared term is enough: " lp" meets "LP" once trimmed and lowered, and the unmatched "cd"
  // does no harm.
  EXPECT_TRUE(contains_any_normalised({"Vinyl", "LP"}, {"cd", " lp"}));
  EXPECT_FALSE(contains_any_normalised({"Vinyl"}, {"vinilo"}));
  EXPECT_TRUE(has_white_label(V{"LP", "\u00a0WHITE label "}));
  // The term must be exactly "white label" after normalising: neither the form without the space
  // nor a longer term that begins with it counts.
  EXPECT_FALSE(has_white_label(V{"whitelabel", "white label promo"}));
  // Blank texts are dropped, not kept as an empty term, so a list of nothing but blanks becomes an
  // empty set. Repeats merge, and the lowering covers non-ASCII capitals: six texts leave two
  // terms.
  EXPECT_EQ(normalised_string_set({" Rock", "rock", "", "  ", "ÉLECTRO"}), (TextSet{"rock", "électro"}));
}

}  // namespace
}  // namespace tovenal_desktop_lib::records
