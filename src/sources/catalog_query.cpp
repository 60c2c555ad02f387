/*
 * Turns search filters into PostgreSQL statements over the catalog schema, with the filter values
 * passed as numbered parameters and never written into the text. The lists are cleaned first, then
 * conditions() writes the WHERE clause and collects the values in the same pass, so text and
 * parameters must stay together. build() makes one self-contained query, with or without a LIMIT
 * window. build_read() makes the parts of a batched reading: a statement for the ids, one for the
 * rows of given ids and, except for masters, one for the first batch. Both share the conditions
 * and column expressions, so a change there reaches every form of the search.
 */
#include "sources/catalog_query.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "sources/pg.hpp"
#include "records/text.hpp"

namespace tovenal_desktop_lib::sources {
namespace {

using records::SearchFilters;

// Year 0 counts as missing, and then the first four characters of the release date are used: year
// 0 with "1987-05" gives 1987, with "May 1987" NULL. The pattern test has to precede the cast,
// which would fail the whole query on text that is not a number.
const std::string kYearExpr =
    "CASE WHEN r.year IS NOT NULL AND r.year <> 0 THEN r.year WHEN COALESCE(r.released, '') ~ '^[0-9]{4}' "
    "THEN SUBSTRING(r.released FROM 1 FOR 4)::integer ELSE NULL END";

// Takes the thumbnail, else the first image's small address, else its full one. NULLIF turns blank
// texts into NULL so that COALESCE passes over them, and NULL at the end means no picture.
const std::string kImageExpr =
    "COALESCE(NULLIF(BTRIM(r.thumb), ''), NULLIF(BTRIM(r.images_json->0->>'uri150'), ''), "
    "NULLIF(BTRIM(r.images_json->0->>'uri'), ''))";

// The lower-cased format names, descriptions and free texts of one release.
const std::string kFormatValues =
    "(SELECT LOWER(rf.format_name) AS value FROM catalog.release_formats rf WHERE rf.release_id = r.release_id "
    "UNION SELECT LOWER(rfd.description) AS value FROM catalog.release_format_descriptions rfd WHERE "
    "rfd.release_id = r.release_id UNION SELECT LOWER(rf.format_text) AS value FROM catalog.release_formats rf "
    "WHERE rf.release_id = r.release_id AND rf.format_text IS NOT NULL) format_values";

// Collects the values in the order of their placeholders: the number in "$3" is the value's
// position in the list, counted from 1. One instance therefore belongs to one WHERE text.
struct Params {
  std::vector<std::string> values;
  // Stores the value and returns what goes into the SQL: 1990 added third as an integer gives
  // "$3::bigint". The cast tells the server the type, as every value is sent as text.
  std::string add(std::string value, std::string_view cast) {
    values.push_back(std::move(value));
    return "$" + std::to_string(values.size()) + std::string(cast);
  }
  std::string integer(int64_t v) { return add(std::to_string(v), "::bigint"); }
  // Prices compare as the exact decimal the user gave, as a numeric literal would.
  std::string price(double v) {
    // Callers add a price only when it is above zero, so the sign needs no look and NaN does not
    // get here.
    if (std::isinf(v)) return add("Infinity", "::numeric");
    char buf[512];
    // Writes the shortest decimal that reads back as the same double, so 19.99 stays "19.99" and
    // not its binary expansion. Fixed notation of the longest double takes fewer than 350
    // characters, so the buffer suffices.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return add(std::string(buf, r.ptr), "::numeric");
  }
  std::string text(std::string v) { return add(std::move(v), "::text"); }
  // The whole list is one parameter, so its length does not change the statement's text.
  std::string list(const std::vector<std::string>& v) { return add(pg::text_array_literal(v), "::text[]"); }
};

// libpq passes parameters as C strings: a NUL would silently cut the value short.
Result<void> check_no_nul(std::string_view field, const std::vector<std::string>& values) {
  for (const auto& v : values)
    if (v.find('\0') != std::string::npos)
      return fail("el filtro " + std::string(field) + " contiene un caracter nulo (U+0000), que discogs_catalog no admite");
  return {};
}

struct Cleaned {
  std::vector<std::string> countries, exclude_countries, formats, genres, styles, exclude_styles;
};

// The values are checked after cleaning, in the form in which they will be sent. The table below
// pairs each list with its filter's name for the error text.
Result<Cleaned> clean_lists(const SearchFilters& f) {
  Cleaned c{catalog_filter_values(f.countries_selected), catalog_filter_values(f.exclude_countries),
            catalog_filter_values(f.formats_selected),   catalog_filter_values(f.genres),
            catalog_filter_values(f.styles),             catalog_filter_values(f.exclude_styles)};
  const std::pair<std::string_view, const std::vector<std::string>*> lists[] = {
      {"countries_selected", &c.countries}, {"exclude_countries", &c.exclude_countries},
      {"formats_selected", &c.formats},     {"genres", &c.genres},
      {"styles", &c.styles},                {"exclude_styles", &c.exclude_styles}};
  for (const auto& [field, values] : lists)
    TOVENAL_CHECK(check_no_nul(field, *values));
  return c;
}

bool masters_only(const SearchFilters& f) { return records::ascii_lower(f.type_selected) == "master"; }

// Each entry is joined to the others with AND, so one with an OR at its top level must bring its
// own brackets. The texts rely on the alias r for releases, and the version condition also on mvc,
// which the statement around them has to join. Without `live`, the conditions on have, want,
// copies for sale, prices and videos are left out.
std::vector<std::string> conditions(const SearchFilters& f, const Cleaned& c, bool live, Params& p) {
  // Keeps the WHERE clause valid when no filter adds anything.
  std::vector<std::string> out{"TRUE"};
  if (masters_only(f)) out.push_back("r.master_id IS NOT NULL");
  if (f.sin_anyo) out.push_back("(" + kYearExpr + ") IS NULL");
  else {
    // A variable of its own because C++ does not fix the order of two calls inside one +
    // expression; the two bounds could otherwise swap numbers. A release without a year fails
    // BETWEEN, since NULL is not true.
    std::string from = p.integer(f.year_start);  // numbered in reading order
    out.push_back("(" + kYearExpr + ") BETWEEN " + from + " AND " + p.integer(f.year_end));
  }
  if (f.new_releases_only)
    out.push_back("EXISTS (SELECT 1 FROM catalog.new_releases nr WHERE nr.release_id = r.release_id)");
  if (live) {
    // An unknown count is taken as 0, so with a minimum of 0 such releases stay in. A maximum of 0
    // means no upper bound.
    out.push_back("COALESCE(r.have, 0) >= " + p.integer(f.have_min));
    if (f.have_max > 0) out.push_back("COALESCE(r.have, 0) <= " + p.integer(f.have_max));
    out.push_back("COALESCE(r.want, 0) >= " + p.integer(f.want_min));
    if (f.want_max > 0) out.push_back("COALESCE(r.want, 0) <= " + p.integer(f.want_max));
  }
  // The column is lower-cased, so only a lower-case value can match. A missing country becomes '',
  // which keeps such releases in when countries are excluded: NULL <> ALL(...) would be NULL and
  // drop them.
  if (!c.countries.empty()) out.push_back("LOWER(COALESCE(r.country, '')) = ANY(" + p.list(c.countries) + ")");
  if (!c.exclude_countries.empty())
    out.push_back("LOWER(COALESCE(r.country, '')) <> ALL(" + p.list(c.exclude_countries) + ")");
  if (live) {
    if (f.solo_en_venta) out.push_back("COALESCE(r.num_for_sale, 0) > 0");
    if (f.solo_sold_out) out.push_back("COALESCE(r.num_for_sale, 0) = 0");
    if (f.max_copias_venta > 0) out.push_back("COALESCE(r.num_for_sale, 0) <= " + p.integer(f.max_copias_venta));
    // A bound on the price leaves out releases without one, whichever bound it is; 0 means no
    // bound.
    if (f.precio_minimo > 0)
      out.push_back("r.lowest_price IS NOT NULL AND r.lowest_price >= " + p.price(f.precio_minimo));
    if (f.precio_maximo > 0)
      out.push_back("r.lowest_price IS NOT NULL AND r.lowest_price <= " + p.price(f.precio_maximo));
  }
  // A release without a master counts as one version, and so does one whose master has no stored
  // count. With a maximum of 3, a master of 5 versions is out and both of these stay.
  if (f.max_versions > 0)
    out.push_back("COALESCE(mvc.version_count, CASE WHEN r.master_id IS NULL THEN 1 ELSE NULL END, 1) <= " +
                  p.integer(f.max_versions));
  if (f.not_on_label_only)
    out.push_back(
        "EXISTS (SELECT 1 FROM catalog.release_labels rl WHERE rl.release_id = r.release_id AND "
        "LOWER(rl.label_name) LIKE 'not on label%')");
  if (f.exclude_white_label)
    out.push_back("NOT EXISTS (SELECT 1 FROM " + kFormatValues + " WHERE format_values.value = 'white label')");
  if (f.exclude_various)
    out.push_back(
        "NOT (LOWER(COALESCE(r.artists_sort, '')) = 'various' OR EXISTS (SELECT 1 FROM catalog.release_artists ra "
        "WHERE ra.release_id = r.release_id AND LOWER(ra.artist_name) = 'various'))");
  // Both halves are needed: the first refuses releases with no picture at all, the second those
  // whose address is a known filler such as "spacer.gif". The doubled backslash reaches the server
  // as one, making the dot literal.
  if (f.exclude_no_photo)
    out.push_back(kImageExpr + " IS NOT NULL AND LOWER(" + kImageExpr +
                  ") !~ '(spacer\\.gif|placeholder|no[_-]?image|image[_-]?missing|default[_-]?release)'");
  if (live) {
    // Only "Si" and "No" filter; every other value leaves videos out of the search.
    if (f.youtube_status == "Si")
      out.push_back("EXISTS (SELECT 1 FROM catalog.release_videos rv WHERE rv.release_id = r.release_id)");
    else if (f.youtube_status == "No")
      out.push_back("NOT EXISTS (SELECT 1 FROM catalog.release_videos rv WHERE rv.release_id = r.release_id)");
  }
  // One EXISTS per genre, so the release must carry all of them. A single ANY over the list would
  // accept a release with just one.
  for (const auto& g : c.genres)
    out.push_back(
        "EXISTS (SELECT 1 FROM catalog.release_genres rg WHERE rg.release_id = r.release_id AND LOWER(rg.genre) = " +
        p.text(g) + ")");
  // Together with the conditions above, an equal count means exactly these genres: for "jazz" and
  // "rock", a release that also has "pop" counts 3 against 2. This relies on the cleaned list
  // having no duplicates, as "jazz" given twice would ask for a count of 2.
  if (f.strict_genre && !f.genres.empty())
    out.push_back(
        "(SELECT COUNT(DISTINCT LOWER(rg.genre)) FROM catalog.release_genres rg WHERE rg.release_id = r.release_id) "
        "= " +
        p.integer(static_cast<int64_t>(c.genres.size())));
  // Styles work as genres do: all of the chosen ones are required, and the strict flag refuses
  // further ones.
  for (const auto& s : c.styles)
    out.push_back(
        "EXISTS (SELECT 1 FROM catalog.release_styles rs WHERE rs.release_id = r.release_id AND LOWER(rs.style) = " +
        p.text(s) + ")");
  if (f.strict_style && !f.styles.empty())
    out.push_back(
        "(SELECT COUNT(DISTINCT LOWER(rs.style)) FROM catalog.release_styles rs WHERE rs.release_id = r.release_id) "
        "= " +
        p.integer(static_cast<int64_t>(c.styles.size())));
  // Here one match is enough to leave the release out.
  if (!c.exclude_styles.empty())
    out.push_back(
        "NOT EXISTS (SELECT 1 FROM catalog.release_styles rs WHERE rs.release_id = r.release_id AND LOWER(rs.style) "
        "= ANY(" +
        p.list(c.exclude_styles) + "))");
  // Unlike genres and styles, one matching format is enough, whether it is a format name, a
  // description or the free text.
  if (!c.formats.empty())
    out.push_back("EXISTS (SELECT 1 FROM " + kFormatValues + " WHERE format_values.value = ANY(" + p.list(c.formats) +
                  "))");
  return out;
}

// Uses the output column names of the `filtered` step. The release id settles ties, without which
// rows of equal year could move between pages of a LIMIT and OFFSET search.
std::string order_by(const SearchFilters& f) {
  if (f.sort_by == "added") return "release_id DESC";
  if (f.sort_by == "year") return "year DESC NULLS LAST, release_id DESC";
  return "year NULLS LAST, release_id";
}

// The tag lists of the release in `row`; "," ends all but the last.
std::string tag_list_columns(bool include, const std::string& pad, const std::string& row) {
  // The columns stay in place as empty arrays, so readers find the same names either way.
  if (!include)
    return pad + "ARRAY[]::TEXT[] AS genres,\n" + pad + "ARRAY[]::TEXT[] AS styles,\n" + pad + "ARRAY[]::TEXT[] AS formats\n";
  // ARRAY_AGG over no rows gives NULL, which COALESCE turns into an empty array.
  return pad +
         "COALESCE((SELECT ARRAY_AGG(DISTINCT rg.genre ORDER BY rg.genre) FROM catalog.release_genres rg WHERE "
         "rg.release_id = " + row + ".release_id), ARRAY[]::TEXT[]) AS genres,\n" +
         pad +
         "COALESCE((SELECT ARRAY_AGG(DISTINCT rs.style ORDER BY rs.style) FROM catalog.release_styles rs WHERE "
         "rs.release_id = " + row + ".release_id), ARRAY[]::TEXT[]) AS styles,\n" +
         pad +
         "COALESCE((SELECT ARRAY_AGG(DISTINCT format_value ORDER BY format_value) FROM (SELECT rf.format_name AS "
         "format_value FROM catalog.release_formats rf WHERE rf.release_id = " + row + ".release_id UNION SELECT "
         "rfd.description AS format_value FROM catalog.release_format_descriptions rfd WHERE rfd.release_id = " +
         row + ".release_id UNION SELECT rf.format_text AS format_value FROM catalog.release_formats rf WHERE "
         "rf.release_id = " + row + ".release_id AND rf.format_text IS NOT NULL) all_formats), ARRAY[]::TEXT[]) AS "
         "formats\n";
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The videos flag and tag lists are worked out beside the filter, before ordering, where the
// server can spread them over parallel workers (working them out after ordering, for the rows
// handed out only, sends the first row sooner but makes the whole search slower).
Result<CatalogQuery> build(const SearchFilters& f, bool live, bool tag_lists, const std::string& window) {
  TOVENAL_TRY(cleaned, clean_lists(f));
  Params p;
  // The placeholders are numbered here, and nothing added to the text later takes a parameter.
  std::string where = join(conditions(f, cleaned, live, p), " AND ");
  const std::string order = order_by(f);
  const std::string c16(16, ' '), c12(12, ' '), c8(8, ' ');
  const std::string plain_columns =
      "release_id, master_id, title, artists_sort, year, country, thumb, images_json, uri, have, want, "
      "num_for_sale, lowest_price, version_count";
  const std::string videos = "EXISTS (SELECT 1 FROM catalog.release_videos rv WHERE rv.release_id = ";
  std::string s;
  s.reserve(4096 + where.size());
  s += "WITH filtered AS (\n";
  s += c12 + "SELECT \n";
  for (const char* col : {"r.release_id,", "r.master_id,", "r.title,", "r.artists_sort,"}) s += c16 + col + "\n";
  s += c16 + kYearExpr + " AS year,\n";
  s += c16 + "r.country,\n";
  s += c16 + kImageExpr + " AS thumb,\n";
  s += c16 + "r.images_json::text AS images_json,\n";
  for (const char* col : {"r.uri,", "r.have,", "r.want,", "r.num_for_sale,"}) s += c16 + col + "\n";
  s += c16 + "CASE WHEN r.lowest_price IS NULL THEN NULL ELSE r.lowest_price::double precision END AS lowest_price,\n";
  s += c16 + "COALESCE(mvc.version_count, CASE WHEN r.master_id IS NULL THEN 1 ELSE NULL END, 1) AS version_count,\n";
  s += c16 + videos + "r.release_id) AS has_youtube,\n";
  std::string tags = tag_list_columns(tag_lists, c16, "r");
  // The list ends in a line break and another column follows it here, so the comma goes in before
  // that last character: "AS formats\n" becomes "AS formats,\n".
  tags.insert(tags.size() - 1, ",");
  s += tags;
  // Ranks the releases of one master: its main release first, then the earliest year, then the
  // lowest id. A release without a master is grouped under its negated id, 42 under -42, so it
  // stands alone and does not meet the positive master ids. The ranking follows the WHERE clause,
  // so when the main release is filtered out the next one takes rank 1.
  s += c16 +
       "ROW_NUMBER() OVER (PARTITION BY COALESCE(r.master_id, -r.release_id) ORDER BY CASE WHEN m.main_release_id = "
       "r.release_id THEN 0 ELSE 1 END, (" +
       kYearExpr + ") NULLS LAST, r.release_id) AS master_rank\n";
  s += c12 + "FROM catalog.releases r\n";
  s += c12 + "LEFT JOIN catalog.masters m ON m.master_id = r.master_id\n";
  s += c12 + "LEFT JOIN catalog.master_version_counts mvc ON mvc.master_id = r.master_id\n";
  s += c12 + "WHERE " + where + "\n";
  // Other searches keep every release, so the rank is computed but not used to choose.
  const std::string rank = masters_only(f) ? "master_rank = 1" : "TRUE";
  s += c8 + ")\n";
  s += c8 + "SELECT\n";
  s += c12 + plain_columns + ", has_youtube, genres, styles, formats\n";
  s += c8 + "FROM filtered\n";
  s += c8 + "WHERE " + rank + "\n";
  s += c8 + "ORDER BY " + order + window;
  return CatalogQuery{std::move(s), std::move(p.values)};
}

// The ids statement orders by the expressions themselves, so that an index on them can hand
// out the first matches without sorting the whole match set.
std::string flat_order_by(const SearchFilters& f) {
  if (f.sort_by == "added") return "r.release_id DESC";
  if (f.sort_by == "year") return "(" + kYearExpr + ") DESC NULLS LAST, r.release_id DESC";
  return "(" + kYearExpr + ") NULLS LAST, r.release_id";
}

Result<CatalogRead> build_read(const SearchFilters& f, bool live, bool tag_lists, bool image_list) {
  TOVENAL_TRY(cleaned, clean_lists(f));
  Params p;
  const std::string where = join(conditions(f, cleaned, live, p), " AND ");
  // The join is needed only by the version condition, which is written under the same test; the
  // two must change together, or the text names an alias that is not joined.
  const std::string versions =
      f.max_versions > 0 ? " LEFT JOIN catalog.master_version_counts mvc ON mvc.master_id = r.master_id" : "";
  CatalogRead read;
  if (masters_only(f)) {
    // One release per master needs the whole match set ranked first: nothing comes sooner.
    read.ids.text = "WITH filtered AS (SELECT r.release_id, " + kYearExpr +
                    " AS year, ROW_NUMBER() OVER (PARTITION BY COALESCE(r.master_id, -r.release_id) ORDER BY CASE "
                    "WHEN m.main_release_id = r.release_id THEN 0 ELSE 1 END, (" + kYearExpr +
                    ") NULLS LAST, r.release_id) AS master_rank FROM catalog.releases r LEFT JOIN catalog.masters m "
                    "ON m.master_id = r.master_id" + versions + " WHERE " + where +
                    ") SELECT release_id FROM filtered WHERE master_rank = 1 ORDER BY " + order_by(f);
  } else {
    read.ids.text = "SELECT r.release_id FROM catalog.releases r" + versions + " WHERE " + where + " ORDER BY " +
                    flat_order_by(f);
  }
  // The first-batch statement below reuses the same WHERE text, so its placeholders refer to this
  // list as well.
  read.ids.params = std::move(p.values);
  // No comma is added here, unlike in build(), because the tag lists are the last columns and FROM
  // follows directly.
  std::string tags = tag_list_columns(tag_lists, "", "r");
  // Only the columns the readers take: the master, the version count (a lookup of its own per
  // row) and, unless asked for, the image list (about a third of a row's bytes) stay on the server.
  const std::string columns =
      "SELECT r.release_id, r.title, r.artists_sort, " + kYearExpr + " AS year, r.country, " + kImageExpr +
      " AS thumb, " + (image_list ? "r.images_json::text AS images_json, " : "") +
      "r.uri, r.have, r.want, r.num_for_sale, "
      "CASE WHEN r.lowest_price IS NULL THEN NULL ELSE r.lowest_price::double precision END AS lowest_price, "
      // A scalar lookup, not EXISTS: the planner, counting on the rows before the first batch's
      // LIMIT, would read every video id into a hash first (a second at 5M releases, measured).
      "((SELECT TRUE FROM catalog.release_videos rv WHERE rv.release_id = r.release_id LIMIT 1) IS NOT NULL) AS "
      "has_youtube,\n" +
      tags;
  // $1 is the array of ids and the only parameter, apart from the filters' numbering. The
  // statement has no ORDER BY, so whoever reads it must restore the order, and an id that is no
  // longer in the table gives no row.
  read.rows = columns + "FROM unnest($1::bigint[]) AS batch(release_id) JOIN catalog.releases r ON r.release_id = "
              "batch.release_id";
  // The first batch in order, streamed as the plan finds its rows: a walk of an index on the
  // ordering hands out its first rows before it has looked at the whole match set.
  if (!masters_only(f))
    read.head = columns + "FROM catalog.releases r" + versions + " WHERE " + where + " ORDER BY " + flat_order_by(f) +
                " LIMIT " + std::to_string(kCatalogReadBatch);
  // For masters `head` is left as it was, since their first batch cannot come before the ranking.
  return read;
}

// The second argument is the word shown for an empty list, which differs between including and
// excluding filters.
std::string list_summary(const std::vector<std::string>& values, std::string_view empty) {
  if (values.empty()) return std::string(empty);
  return join(values, "/");
}

const char* flag(bool b) { return b ? "true" : "false"; }

}  // namespace

// Emptiness is tested after normalizing, so a value of which nothing remains is dropped. Order and
// duplicates are kept.
std::vector<std::string> trimmed_non_empty_strings(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const auto& v : values) {
    std::string cleaned = records::normalize_text(v);
    if (!cleaned.empty()) out.push_back(std::move(cleaned));
  }
  return out;
}

// std::unique removes only neighbouring duplicates, hence the sort before it: "rock", "jazz",
// "rock" ends as "jazz", "rock". The same choices in another order therefore give the same
// statement and parameters.
std::vector<std::string> catalog_filter_values(const std::vector<std::string>& values) {
  auto out = trimmed_non_empty_strings(values);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The window is written as plain numbers; both come from int64_t, so they can only be digits with
// perhaps a minus sign.
Result<CatalogQuery> build_catalog_query(const SearchFilters& filters, CatalogQueryOptions options, int64_t limit,
                                         int64_t offset) {
  return build(filters, options.live_filters, options.tag_lists,
               " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset));
}

Result<CatalogQuery> build_catalog_query_all(const SearchFilters& filters, CatalogQueryOptions options) {
  return build(filters, options.live_filters, options.tag_lists, "");
}

Result<CatalogRead> build_catalog_read(const SearchFilters& filters, CatalogQueryOptions options) {
  return build_read(filters, options.live_filters, options.tag_lists, options.image_list);
}

// Shows the filters as they were given, not the cleaned lists the query uses, so blanks and
// duplicates remain visible. A maximum of 0 appears as it is: "have=5..0" means at least 5 with no
// upper bound.
std::string catalog_filter_summary(std::string_view prefix, const SearchFilters& f, std::string_view cause) {
  std::string s = std::string(prefix) + ": " + std::string(cause) + " | filtros: ";
  s += "year=" + std::to_string(f.year_start) + ".." + std::to_string(f.year_end);
  s += " sin_anyo=" + std::string(flag(f.sin_anyo));
  s += " type=" + f.type_selected;
  s += " countries=" + list_summary(f.countries_selected, "todos");
  s += " exclude_countries=" + list_summary(f.exclude_countries, "ninguno");
  s += " formats=" + list_summary(f.formats_selected, "todos");
  s += " genres=" + list_summary(f.genres, "todos");
  s += " styles=" + list_summary(f.styles, "todos");
  s += " exclude_styles=" + list_summary(f.exclude_styles, "ninguno");
  s += " strict_genre=" + std::string(flag(f.strict_genre));
  s += " strict_style=" + std::string(flag(f.strict_style));
  s += " have=" + std::to_string(f.have_min) + ".." + std::to_string(f.have_max);
  s += " want=" + std::to_string(f.want_min) + ".." + std::to_string(f.want_max);
  s += " solo_en_venta=" + std::string(flag(f.solo_en_venta));
  s += " solo_sold_out=" + std::string(flag(f.solo_sold_out));
  s += " youtube=" + f.youtube_status;
  s += " not_on_label=" + std::string(flag(f.not_on_label_only));
  s += " exclude_various=" + std::string(flag(f.exclude_various));
  s += " exclude_white_label=" + std::string(flag(f.exclude_white_label));
  s += " exclude_no_photo=" + std::string(flag(f.exclude_no_photo));
  return s;
}

}  // namespace tovenal_desktop_lib::sources
