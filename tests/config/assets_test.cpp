/*
 * Checks the asset table built from the fixture export against the files on disk and against
 * script hashes computed separately. Files are looked up by their path with a leading slash and
 * must decompress to the same bytes. Script hashes come in two groups: one global list for script
 * files and one list per HTML page for its inline scripts. The last test asks an empty table the
 * same questions, including through the serving function.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <vector>

#include "config/fixture.hpp"
#include "config/serve.hpp"

using namespace tovenal_desktop_lib::config;

namespace {

// Copies the hash texts out for comparison and checks on the way that each entry is marked as a
// script hash.
std::vector<std::string> texts(std::span<const CspHash> list) {
  std::vector<std::string> out;
  for (const auto& h : list) {
    EXPECT_EQ(h.kind, HashKind::Script);
    out.emplace_back(h.text);
  }
  return out;
}

// Hashes with libsodium, independently of the generator, and formats the result as a CSP source,
// quotes included. The encoded length macro counts the terminating zero, so b64 can be used as a C
// string.
std::string sha256_source(const std::string& data) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char b64[sodium_base64_ENCODED_LEN(sizeof d, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, d, sizeof d, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

}  // namespace

TEST(EmbeddedAssets, EveryFileOfTheExportIsFoundByItsPathAndDecompressesToItsBytes) {
  const EmbeddedAssetSet set = fixture_asset_set();
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixture::dir())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // The generic form uses forward slashes, so a nested file becomes a key like
    // "/search/index.html".
    std::string key = "/" + std::filesystem::relative(entry.path(), fixture::dir()).generic_string();
    auto contents = asset_contents(set, key);
    ASSERT_TRUE(contents) << key;
    EXPECT_EQ(*contents, fixture::read(entry.path())) << key;
    // Stored compressed: never the raw bytes themselves for text files.
    if (key.ends_with(".html")) {
      EXPECT_NE(set.embedded_assets.get(key)->size(), contents->size()) << key;
    }
  }
  // Together with the loop this rules out extra entries: each file was found, and the table holds
  // no more than that.
  EXPECT_EQ(set.embedded_assets.size(), files);
  // One displacement for every five entries, rounded up: 10 files need 2 and 11 need 3.
  EXPECT_EQ(set.embedded_assets.displacements.size(), (files + 4) / 5);
}

// Lookup is by exact key. It adds no slash or index.html, ignores no case or trailing space and
// decodes no percent escapes; such mapping can't be expected from the table.
TEST(EmbeddedAssets, KeysThatAreNotPathsOfTheExportFindNothing) {
  const EmbeddedAssetSet set = fixture_asset_set();
  for (const char* key : {"", "/", "index.html", "/search", "/search/", "/SEARCH/index.html", "/index.html ",
                          "/with%20space.txt", "/_next/static/chunks/", "/index.html/"})
    EXPECT_EQ(set.embedded_assets.get(key), nullptr) << key;
  EXPECT_FALSE(asset_contents(set, "/missing.js"));
}

TEST(EmbeddedAssets, EveryScriptFileHasOneGlobalHashIdenticalFilesGiveIdenticalEntries) {
  const EmbeddedAssetSet set = fixture_asset_set();
  auto global = texts(set.global_script_hashes);
  ASSERT_EQ(global.size(), 4u);  // copy-a.js, copy-b.js, events.js, probe.js
  // The two copies have equal bytes and therefore equal hashes, and both entries stay: the list
  // has one per file, not one per distinct hash.
  EXPECT_EQ(std::count(global.begin(), global.end(), fixture::kCopyScript), 2);
  for (const char* own : {"events.js", "probe.js"}) {
    std::string hash = sha256_source(fixture::read(fixture::dir() / "_next/static/chunks" / own));
    EXPECT_EQ(std::count(global.begin(), global.end(), hash), 1) << own;
  }
  // 32 hash bytes give 44 base64 characters; with the 8 of the opening "'sha256-" and the closing
  // quote that makes 53.
  for (const auto& h : global) EXPECT_EQ(h.size(), 53u) << h;
}

TEST(EmbeddedAssets, PagesListTheHashesOfTheirInlineScriptsInDocumentOrder) {
  const EmbeddedAssetSet set = fixture_asset_set();
  struct Case {
    const char* page;
    std::vector<std::string> hashes;
  } cases[] = {
      // Comments and scripts with a source are not inline scripts.
      {"/search/index.html", {fixture::kSearchRoute, fixture::kSearchStep}},
      {"/index.html", {fixture::kRootInline}},
      {"/404.html", {fixture::kNotFound}},
      {"/_not-found/index.html", {fixture::kNotFound}},
  };
  for (const auto& c : cases) {
    const auto* list = set.page_script_hashes.get(c.page);
    ASSERT_NE(list, nullptr) << c.page;
    EXPECT_EQ(texts(*list), c.hashes) << c.page;
  }
  // Pages with the same scripts share one list.
  EXPECT_EQ(set.page_script_hashes.get("/404.html")->data(), set.page_script_hashes.get("/_not-found/index.html")->data());
  // Only HTML pages have lists.
  EXPECT_EQ(set.page_script_hashes.get("/index.txt"), nullptr);
  EXPECT_EQ(set.page_script_hashes.get("/_next/static/chunks/probe.js"), nullptr);
}

TEST(EmbeddedAssets, AnEmptyTableAnswersNothing) {
  // A value-initialised set has no entries, so lookups must give null, and serving must give an
  // error that names the path as requested.
  const EmbeddedAssetSet empty{};
  EXPECT_EQ(empty.embedded_assets.get("/index.html"), nullptr);
  EXPECT_EQ(empty.page_script_hashes.get("/index.html"), nullptr);
  auto served = serve_asset(empty, "/", nullptr);
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error(), "asset not found: /");
}
