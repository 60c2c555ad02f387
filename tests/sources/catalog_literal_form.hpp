/*
 * Turns a set of search filters into the text of one SQL statement that runs without parameters.
 * List values are cleaned, sorted and quoted first, while numbers are written as plain digits. The
 * active filters add conditions to a list that is joined with AND inside a WITH query, which also
 * ranks the releases of each master. The outer query then picks, orders and pages the rows, so the
 * ranking sees just the releases that passed the filters. The functions share no state, and the
 * result depends on the arguments alone.
 */
#pragma once
// The catalogue statement with every filter value written into its text as a quoted literal,
// the older form. Kept only here, to show that the parameter form selects the same rows.
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "records/search_filters.hpp"
#include "records/text.hpp"

namespace tovenal_desktop_lib::test_support {

// Doubles each single quote so that the value cannot end the literal early: rock'n'roll becomes
// 'rock''n''roll'. Backslashes are not doubled here, so the literal relies on the server running
// with standard_conforming_strings on.
inline std::string literal_quote(const std::string& v) {
  std::string cleaned = records::normalize_text(v), out = "'";
  for (char c : cleaned) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Returns quoted values ready for an IN list. Blank values drop out, so a list of blanks comes
// back empty and the callers below add no condition for it.
inline std::vector<std::string> literal_in_list(const std::vector<std::string>& values) {
  std::vector<std::string> cleaned;
  for (const auto& v : values)
    if (auto c = records::normalize_text(v); !c.empty()) cleaned.push_back(c);
  std::sort(cleaned.begin(), cleaned.end());
  // unique removes neighbouring repeats, hence the sort before it. With " Germany ", "germany" and
  // "UK" two values remain, and the strict filters rely on that count.
  cleaned.erase(std::unique(cleaned.begin(), cleaned.end()), cleaned.end());
  for (auto& c : cleaned) c = literal_quote(c);
  return cleaned;
}

inline std::string literal_join(const std::vector<std::string>& v, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? sep : "") + v[i];
  return out;
}

// Fixed notation with the fewest digits that read back as the same double: 19.99 gives 19.99 and
// 20 gives 20, never an exponent. The longest finite double needs well under 350 characters in
// this form, so the buffer cannot run out.
inline std::string literal_price(double d) {
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

inline std::string literal_catalog_query(const records::SearchFilters& f, bool live, long long limit, long long offset,
                                         bool tags) {
  // A year of 0 counts as missing. The first four digits of the release text then stand in, so
  // 2015-03-01 gives 2015, and text that does not start with four digits gives NULL.
  const std::string year =
      "CASE WHEN r.year IS NOT NULL AND r.year <> 0 THEN r.year WHEN COALESCE(r.released, '') ~ '^[0-9]{4}' THEN "
      "SUBSTRING(r.released FROM 1 FOR 4)::integer ELSE NULL END";
  const std::string image =
      "COALESCE(NULLIF(BTRIM(r.thumb), ''), NULLIF(BTRIM(r.images_json->0->>'uri150'), ''), "
      "NULLIF(BTRIM(r.images_json->0->>'uri'), ''))";
  // Lower-cased format names, descriptions and free text as one set. It refers to the outer r, and
  // the conditions using it depend on the names format_values and value.
  const std::string fv =
      "(SELECT LOWER(rf.format_name) AS value FROM catalog.release_formats rf WHERE rf.release_id = r.release_id "
      "UNION SELECT LOWER(rfd.description) AS value FROM catalog.release_format_descriptions rfd WHERE "
      "rfd.release_id = r.release_id UNION SELECT LOWER(rf.format_text) AS value FROM catalog.release_formats rf "
      "WHERE rf.release_id = r.release_id AND rf.format_text IS NOT NULL) format_values";
  bool master = records::ascii_lower(f.type_selected) == "master";
  // The conditions are later joined with a bare AND, so one that contains OR must bring its own
  // parentheses, as the one for various artists does.
  std::vector<std::string> c{"TRUE"};
  if (master) c.push_back("r.master_id IS NOT NULL");
  // The test for a missing year replaces the range. Otherwise a NULL year fails BETWEEN, and a
  // start after the end matches nothing.
  if (f.sin_anyo) c.push_back("(" + year + ") IS NULL");
  else c.push_back("(" + year + ") BETWEEN " + std::to_string(f.year_start) + " AND " + std::to_string(f.year_end));
  if (f.new_releases_only)
    c.push_back("EXISTS (SELECT 1 FROM catalog.new_releases nr WHERE nr.release_id = r.release_id)");
  if (live) {
    c.push_back("COALESCE(r.have, 0) >= " + std::to_string(f.have_min));
    // A maximum of 0 or less means no limit, while the minimum is written in either case.
    if (f.have_max > 0) c.push_back("COALESCE(r.have, 0) <= " + std::to_string(f.have_max));
    c.push_back("COALESCE(r.want, 0) >= " + std::to_string(f.want_min));
    if (f.want_max > 0) c.push_back("COALESCE(r.want, 0) <= " + std::to_string(f.want_max));
  }
  if (auto l = literal_in_list(f.countries_selected); !l.empty())
    c.push_back("LOWER(COALESCE(r.country, '')) IN (" + literal_join(l, ", ") + ")");
  // Without COALESCE a NULL country would make NOT IN yield NULL and the release would be lost; as
  // an empty string it is kept.
  if (auto l = literal_in_list(f.exclude_countries); !l.empty())
    c.push_back("LOWER(COALESCE(r.country, '')) NOT IN (" + literal_join(l, ", ") + ")");
  if (live) {
    if (f.solo_en_venta) c.push_back("COALESCE(r.num_for_sale, 0) > 0");
    if (f.solo_sold_out) c.push_back("COALESCE(r.num_for_sale, 0) = 0");
    if (f.max_copias_venta > 0) c.push_back("COALESCE(r.num_for_sale, 0) <= " + std::to_string(f.max_copias_venta));
    if (f.precio_minimo > 0)
      c.push_back("r.lowest_price IS NOT NULL AND r.lowest_price >= " + literal_price(f.precio_minimo));
    if (f.precio_maximo > 0)
      c.push_back("r.lowest_price IS NOT NULL AND r.lowest_price <= " + literal_price(f.precio_maximo));
  }
  // A release with no version count is taken as 1, whether or not it has a master.
  if (f.max_versions > 0)
    c.push_back("COALESCE(mvc.version_count, CASE WHEN r.master_id IS NULL THEN 1 ELSE NULL END, 1) <= " +
                std::to_string(f.max_versions));
  if (f.not_on_label_only)
    c.push_back(
        "EXISTS (SELECT 1 FROM catalog.release_labels rl WHERE rl.release_id = r.release_id AND "
        "LOWER(rl.label_name) LIKE 'not on label%')");
  if (f.exclude_white_label)
    c.push_back("NOT EXISTS (SELECT 1 FROM " + fv + " WHERE format_values.value = 'white label')");
  if (f.exclude_various)
    c.push_back(
        "NOT (LOWER(COALESCE(r.artists_sort, '')) = 'various' OR EXISTS (SELECT 1 FROM catalog.release_artists ra "
        "WHERE ra.release_id = r.release_id AND LOWER(ra.artist_name) = 'various'))");
  if (f.exclude_no_photo)
    c.push_back(image + " IS NOT NULL AND LOWER(" + image +
                ") !~ '(spacer\\.gif|placeholder|no[_-]?image|image[_-]?missing|default[_-]?release)'");
  if (live && f.youtube_status == "Si")
    c.push_back("EXISTS (SELECT 1 FROM catalog.release_videos rv WHERE rv.release_id = r.release_id)");
  if (live && f.youtube_status == "No")
    c.push_back("NOT EXISTS (SELECT 1 FROM catalog.release_videos rv WHERE rv.release_id = r.release_id)");
  auto genres = literal_in_list(f.genres);
  // One condition per genre, so a release must have all of them. Formats further down share one IN
  // list, where a single match is enough.
  for (const auto& g : genres)
    c.push_back("EXISTS (SELECT 1 FROM catalog.release_genres rg WHERE rg.release_id = r.release_id AND "
                "LOWER(rg.genre) = " + g + ")");
  // Together with the conditions above, an equal count means exactly the listed genres. The guard
  // looks at the raw list but the count at the cleaned one, so a list of blanks asks for 0 genres
  // and keeps releases that have none.
  if (f.strict_genre && !f.genres.empty())
    c.push_back("(SELECT COUNT(DISTINCT LOWER(rg.genre)) FROM catalog.release_genres rg WHERE rg.release_id = "
                "r.release_id) = " + std::to_string(genres.size()));
  auto styles = literal_in_list(f.styles);
  for (const auto& s : styles)
    c.push_back("EXISTS (SELECT 1 FROM catalog.release_styles rs WHERE rs.release_id = r.release_id AND "
                "LOWER(rs.style) = " + s + ")");
  if (f.strict_style && !f.styles.empty())
    c.push_back("(SELECT COUNT(DISTINCT LOWER(rs.style)) FROM catalog.release_styles rs WHERE rs.release_id = "
                "r.release_id) = " + std::to_string(styles.size()));
  if (auto l = literal_in_list(f.exclude_styles); !l.empty())
    c.push_back("NOT EXISTS (SELECT 1 FROM catalog.release_styles rs WHERE rs.release_id = r.release_id AND "
                "LOWER(rs.style) IN (" + literal_join(l, ", ") + "))");
  if (auto l = literal_in_list(f.formats_selected); !l.empty())
    c.push_back("EXISTS (SELECT 1 FROM " + fv + " WHERE format_values.value IN (" + literal_join(l, ", ") + "))");

  // The release id settles equal years, which gives a total order, so pages cut by LIMIT and
  // OFFSET neither overlap nor skip rows. The comparison is exact: "Year" falls through to the
  // default order.
  std::string order = f.sort_by == "added"  ? "release_id DESC"
                      : f.sort_by == "year" ? "year DESC NULLS LAST, release_id DESC"
                                            : "year NULLS LAST, release_id";
  std::string p16(16, ' '), p12(12, ' '), p8(8, ' ');
  // Without tags the three columns stay as empty arrays, so the outer column list fits both forms.
  // COALESCE is needed because ARRAY_AGG over no rows gives NULL.
  std::string tag_cols =
      tags ? p16 + "COALESCE((SELECT ARRAY_AGG(DISTINCT rg.genre ORDER BY rg.genre) FROM catalog.release_genres rg "
                   "WHERE rg.release_id = r.release_id), ARRAY[]::TEXT[]) AS genres,\n" +
                 p16 + "COALESCE((SELECT ARRAY_AGG(DISTINCT rs.style ORDER BY rs.style) FROM catalog.release_styles rs "
                       "WHERE rs.release_id = r.release_id), ARRAY[]::TEXT[]) AS styles,\n" +
                 p16 + "COALESCE((SELECT ARRAY_AGG(DISTINCT format_value ORDER BY format_value) FROM (SELECT "
                       "rf.format_name AS format_value FROM catalog.release_formats rf WHERE rf.release_id = "
                       "r.release_id UNION SELECT rfd.description AS format_value FROM "
                       "catalog.release_format_descriptions rfd WHERE rfd.release_id = r.release_id UNION SELECT "
                       "rf.format_text AS format_value FROM catalog.release_formats rf WHERE rf.release_id = "
                       "r.release_id AND rf.format_text IS NOT NULL) all_formats), ARRAY[]::TEXT[]) AS formats,\n"
           : p16 + "ARRAY[]::TEXT[] AS genres,\n" + p16 + "ARRAY[]::TEXT[] AS styles,\n" + p16 +
                 "ARRAY[]::TEXT[] AS formats,\n";
  // Rank 1 goes to the main release of a master if it passed the filters, else to the earliest
  // passing year, then the lowest id. Releases without a master are partitioned by their negated
  // id, which keeps them apart from positive master ids. Both joins are LEFT so that such releases
  // are not dropped.
  return "WITH filtered AS (\n" + p12 + "SELECT \n" + p16 + "r.release_id,\n" + p16 + "r.master_id,\n" + p16 +
         "r.title,\n" + p16 + "r.artists_sort,\n" + p16 + year + " AS year,\n" + p16 + "r.country,\n" + p16 + image +
         " AS thumb,\n" + p16 + "r.images_json::text AS images_json,\n" + p16 + "r.uri,\n" + p16 + "r.have,\n" +
         p16 + "r.want,\n" + p16 + "r.num_for_sale,\n" + p16 +
         "CASE WHEN r.lowest_price IS NULL THEN NULL ELSE r.lowest_price::double precision END AS lowest_price,\n" +
         p16 + "COALESCE(mvc.version_count, CASE WHEN r.master_id IS NULL THEN 1 ELSE NULL END, 1) AS version_count,\n" +
         p16 + "EXISTS (SELECT 1 FROM catalog.release_videos rv WHERE rv.release_id = r.release_id) AS has_youtube,\n" +
         tag_cols + p16 +
         "ROW_NUMBER() OVER (PARTITION BY COALESCE(r.master_id, -r.release_id) ORDER BY CASE WHEN m.main_release_id = "
         "r.release_id THEN 0 ELSE 1 END, (" +
         year + ") NULLS LAST, r.release_id) AS master_rank\n" + p12 + "FROM catalog.releases r\n" + p12 +
         "LEFT JOIN catalog.masters m ON m.master_id = r.master_id\n" + p12 +
         "LEFT JOIN catalog.master_version_counts mvc ON mvc.master_id = r.master_id\n" + p12 + "WHERE " +
         literal_join(c, " AND ") + "\n" + p8 + ")\n" + p8 + "SELECT\n" + p12 +
         "release_id, master_id, title, artists_sort, year, country, thumb, images_json, uri, have, want, "
         "num_for_sale, lowest_price, version_count, has_youtube, genres, styles, formats\n" +
         p8 + "FROM filtered\n" + p8 + "WHERE " + (master ? "master_rank = 1" : "TRUE") + "\n" + p8 + "ORDER BY " +
         order + " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset);
}

}  // namespace tovenal_desktop_lib::test_support
