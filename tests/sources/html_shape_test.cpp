// The look at a page before it is parsed: it must never count less than the parser builds
// (else a page could slip past its limits), stay close on ordinary markup, and turn the pages
// that cost the parser far more than their size into a failed release.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sources/bandcamp_album_page.hpp"
#include "sources/html_shape.hpp"
#include "support/bandcamp_fixture.hpp"
#include "support/parsed_html_shape.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::sources;
using test_support::bandcamp_fixture;
using tovenal_desktop_lib::test_support::parsed_shape;

namespace {

// Appends s to an empty string n times, so zero gives an empty page and repeat("<li>a", 2) gives
// "<li>a<li>a". The units are often left unclosed or misnested on purpose, since the parser's
// repairs are what can add nodes and depth.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// html, head and body, which the look leaves out.
constexpr size_t kFrame = 3;

// No counts are written down: the real parser's result for the same page is the reference, so a
// new kind of markup needs only a row with a name and a page. This test bounds the look from below
// only; a look that counted far too much would still pass it.
TEST(HtmlShape, NeverCountsLessThanTheParserBuilds) {
  const std::vector<std::pair<const char*, std::string>> pages = {
      {"full album", bandcamp_fixture("album_full.html")},
      {"sparse album", bandcamp_fixture("album_sparse.html")},
      {"track", bandcamp_fixture("track_page.html")},
      {"nested", repeat("<div><span>", 300) + "x"},
      {"formatting cut off by paragraphs", "<p>" + repeat("<b id=1><i class=x>", 40) + "</p>" + repeat("<p>x</p>", 50)},
      {"formatting cut off by a div", "<div><b><i><u>" + repeat("</div><div>x", 30)},
      {"misnested formatting", repeat("<b><i>x</b>y</i>", 60)},
      {"formatting around blocks", repeat("<b><div><p>x</b>y</p></div>", 40)},
      {"links never close", repeat("<a href=x>y", 80)},
      {"items inside sections", repeat("<li><section>", 100)},
      {"items in a list", "<ul>" + repeat("<li>a", 200) + "</ul>"},
      {"definitions", "<dl>" + repeat("<dt>a<dd>b", 100) + "</dl>"},
      {"paragraphs in a button", repeat("<p><button>", 100)},
      {"cells", "<table>" + repeat("<tr><td>a<td>b", 100) + "</table>"},
      {"unclosed tables", repeat("<table><tr><td>", 100)},
      {"options", "<select>" + repeat("<option>x", 100) + "</select>"},
      {"headings", repeat("<h1><h2>x", 100)},
      {"custom tags", repeat("<x-a><x-b></x-a>", 100)},
      {"stray end tags", repeat("<div></span></b></p></br>", 100)},
      {"svg", "<svg>" + repeat("<path d=1/>", 100) + "</svg>" + repeat("<g/>", 50)},
      {"script text", "<script>" + repeat("<div>", 100) + "</script>" + repeat("<div>", 10)},
      {"comments and text", repeat("x<!-- <div> -->y", 100)},
      {"attributes", "<div" + repeat(" a b=1 c='>'", 100) + ">"},
      {"nobr", repeat("<nobr>x", 100)},
      {"form in table", repeat("<table><form><tr><td>", 40)},
      {"foster parenting", repeat("<table><b><i>x", 60)},
      {"formatting through tables", "<b><i>" + repeat("<table><tr><td>x</td></tr></table>y", 50)},
      {"nested lists", repeat("<ul><li>", 100)},
      {"nested selects", repeat("<select><option>", 50)},
      {"links around blocks", repeat("<a><div><a><div>", 50)},
      {"headings and formatting", repeat("<h1><b>x</h2>", 50)},
      {"ruby", repeat("<ruby><rb>x<rt>y", 50)},
      {"paragraphs in items", repeat("<li><p>x", 50)},
      {"math", "<math>" + repeat("<mi/>", 50) + "</math>" + repeat("<b>", 20)},
      {"table parts inside math", repeat("<math><tr><td>", 50)},
      {"cells in templates", repeat("<template><td><b>x", 40)},
      {"a table in a paragraph, without a doctype", repeat("<p><b><i>x<table>", 40)},
      {"a table in a paragraph, with one", "<!DOCTYPE html>" + repeat("<p><b><i>x<table>", 40)},
      {"formatting left in a table", repeat("<table>><b id=1>x</td><tr><x-a>", 40)},
      {"empty comments", repeat("<!--><div><!---><div>", 50)},
      {"back to HTML inside svg", repeat("<svg><g><foreignObject><div>", 40)},
      {"attribute names that start with =", repeat("<p><x a =\"-\" = \"<p>", 30) + repeat("<p><b>x", 20)},
      {"math's islands are not svg's", repeat("<svg><mi><title><div>", 30)},
      {"cut off in cells", "<table><tr><td>" + repeat("<b id=1>", 5) + "</td><td>x" + repeat("</td><td>y", 30)},
  };
  for (const auto& [what, page] : pages) {
    // Both limits are the largest size_t, which no page here can reach, so the counts compared are
    // those of the whole page.
    HtmlShape look = html_shape(page, SIZE_MAX, SIZE_MAX);
    HtmlShape real = parsed_shape(page);
    // The frame is in the parser's counts but not in the look's, so it is added back before
    // comparing: with 10 nodes counted by the look, 13 from the parser pass and 14 fail.
    EXPECT_GE(look.max_depth + kFrame, real.max_depth) << what;
    EXPECT_GE(look.nodes + kFrame, real.nodes) << what;
  }
}

// The bound from above: without it, a look that overcounts could satisfy the test before this one
// and still refuse ordinary albums.
TEST(HtmlShape, StaysCloseOnOrdinaryMarkup) {
  const std::vector<std::pair<const char*, std::string>> pages = {
      {"full album", bandcamp_fixture("album_full.html")},
      {"items in a list", "<ul>" + repeat("<li>a", 200) + "</ul>"},
      {"paragraphs", repeat("<p>text", 200)},
      {"cells", "<table>" + repeat("<tr><td>a<td>b", 100) + "</table>"},
  };
  for (const auto& [what, page] : pages) {
    HtmlShape look = html_shape(page, SIZE_MAX, SIZE_MAX);
    HtmlShape real = parsed_shape(page);
    // kFrame is not added here. A parsed depth of 5 allows the look 7, and 300 parsed nodes allow
    // it 600.
    EXPECT_LE(look.max_depth, real.max_depth + 2) << what;
    EXPECT_LE(look.nodes, real.nodes * 2) << what;
  }
}

// Goes through the album parser itself, so it covers the limits as applied there and the text the
// user gets. The pages are sized from the constants while the expected texts spell out 512 and
// 200000, so a changed limit concerns both.
TEST(HtmlShape, CostlyPagesBecomeAFailedRelease) {
  struct Case {
    const char* what;
    std::string page;
    std::string error;  // empty: read as usual
  };
  // Adds 4007 bytes but only one paragraph with one text, so the nesting of the divs before it
  // still decides the result. The ten levels left free in the allowed case leave room for it.
  const std::string padding = "<p>" + std::string(4000, 'x') + "</p>";
  const std::vector<Case> cases = {
      {"sample page", bandcamp_fixture("album_full.html"), ""},
      {"deep but allowed", repeat("<div>", kMaxHtmlDepth - 10) + padding, ""},
      {"too deep", repeat("<div>", kMaxHtmlDepth + 1) + padding,
       "No se pudo leer la pagina del release: la pagina anida sus elementos a mas de 512 niveles."},
      // Each paragraph rebuilds the formatting elements the first one left open.
      {"open formatting rebuilt in every paragraph",
       "<p>" + [] {
         std::string open;
         // Each id differs because an HTML parser rebuilds at most three identical formatting
         // elements. With 300 distinct ones, 1000 paragraphs ask for about 300000 elements from a
         // page of some 11 KB, while the depth stays near 300, so the node limit is the one
         // reached.
         for (int i = 0; i < 300; ++i) open += "<b id=" + std::to_string(i) + ">";
         return open;
       }() + "</p>" + repeat("<p>x</p>", 1000),
       "No se pudo leer la pagina del release: la pagina tiene mas de 200000 nodos."},
      {"many void elements", repeat("<br>", kMaxHtmlNodes + 1),
       "No se pudo leer la pagina del release: la pagina tiene mas de 200000 nodos."},
  };
  for (const auto& c : cases) {
    records::BandcampRelease before;
    before.title = "From Discover";
    before.uri = "https://artist.bandcamp.com/album/x";
    auto r = parse_bandcamp_album_page(before, c.page, {});
    // Also checks the readable pages: their expected text is empty, so any error fails the case.
    EXPECT_EQ(r.error, c.error) << c.what;
    if (!c.error.empty()) {
      // A refused page must leave the title the release came in with.
      EXPECT_EQ(r.title, "From Discover") << c.what;
    }
  }
}

}  // namespace
