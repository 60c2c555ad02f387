/*
 * Follows a request through asset serving: the path is resolved to a key in the embedded set, the
 * content type is chosen, and an HTML page gets the policy extended with its script hashes and
 * nonces. The tests take these steps one by one against a fixture set, then call
 * policy_with_sources and content_type_for directly for the edge cases. Expected policies are
 * compared as whole strings, so the order of added sources matters as much as their presence.
 */
#include <gtest/gtest.h>

#include <regex>

#include "config/app_config.hpp"
#include "config/fixture.hpp"
#include "config/serve.hpp"

using namespace tovenal_desktop_lib::config;

namespace {

// The production policy with `sources` added to "script-src" after its own sources.
std::string production_with_script_sources(const std::vector<std::string>& sources) {
  std::string p = production_csp();
  const std::string head = "script-src 'self' 'unsafe-inline'";
  std::string added = head;
  for (const auto& s : sources) added += " " + s;
  // Swaps the head for itself plus the additions, leaving the other directives untouched. If the
  // production policy lost this head, find would give npos and replace would throw instead of
  // returning a wrong expectation.
  p.replace(p.find(head), head.size(), added);
  return p;
}

// Keeps the set's own order, which the exact policy comparison depends on.
std::vector<std::string> global_hashes() {
  std::vector<std::string> out;
  for (const auto& h : fixture_asset_set().global_script_hashes) out.emplace_back(h.text);
  return out;
}

// Takes the first list by value, so appending leaves the caller's list alone; its entries stay in
// front, as global hashes must precede page hashes.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// The query and fragment are cut before the lookup, even when the query holds a slash, and escapes
// are decoded: "%73earch" becomes "search". A broken escape such as "%zz" or a missing script
// chunk yields the root page, not a failure.
TEST(AssetServing, RequestPathsFollowTheLookupStepsAndFallBackToTheRootPage) {
  const EmbeddedAssetSet set = fixture_asset_set();
  struct Case {
    const char* request;
    const char* key;
  } cases[] = {
      {"/search", "/search/index.html"},
      {"/search/", "/search/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/404", "/404.html"},  // the path followed by ".html"
      {"/404.html", "/404.html"},
      {"/_not-found", "/_not-found/index.html"},
      {"/no/such/route", "/index.html"},
      {"/_next/static/chunks/missing.js", "/index.html"},
      {"/index.txt?_rsc=1x2", "/index.txt"},
      {"/search/index.txt?_rsc=a/b#frag", "/search/index.txt"},
      {"/search?tab=1", "/search/index.html"},
      {"/with%20space.txt", "/with space.txt"},
      {"/%73earch", "/search/index.html"},
      {"/bad%zzescape", "/index.html"},
      {"/logo.png", "/logo.png"},
  };
  for (const auto& c : cases) {
    auto key = resolve_asset_key(set, c.request);
    // A missing key must stop the test here, since the next line dereferences it.
    ASSERT_TRUE(key) << c.request;
    EXPECT_EQ(*key, c.key) << c.request;
  }
}

// For "/search" the expected script-src is the two production sources, then the global hashes,
// then kSearchRoute and kSearchStep. The hashes belong to the page served, not the path asked for,
// so an unknown route gets those of the root page.
TEST(AssetServing, PagesCarryTheProductionPolicyWithTheGlobalThenThePageHashes) {
  const EmbeddedAssetSet set = fixture_asset_set();
  const std::string policy = production_csp();
  struct Case {
    const char* request;
    std::vector<std::string> page_hashes;
  } cases[] = {
      {"/search", {fixture::kSearchRoute, fixture::kSearchStep}},
      {"/search/", {fixture::kSearchRoute, fixture::kSearchStep}},
      {"/", {fixture::kRootInline}},
      {"/not-a-route", {fixture::kRootInline}},  // the root page's own hashes
      {"/404.html", {fixture::kNotFound}},
      {"/_not-found/", {fixture::kNotFound}},
  };
  for (const auto& c : cases) {
    auto served = serve_asset(set, c.request, &policy);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->content_type, "text/html") << c.request;
    ASSERT_TRUE(served->csp) << c.request;
    EXPECT_EQ(*served->csp, production_with_script_sources(concat(global_hashes(), c.page_hashes))) << c.request;
  }
}

TEST(AssetServing, OtherAssetsCarryNoPolicyAndTheirOwnContentType) {
  const EmbeddedAssetSet set = fixture_asset_set();
  const std::string policy = production_csp();
  struct Case {
    const char* request;
    const char* type;
  } cases[] = {
      {"/_next/static/chunks/probe.js", "text/javascript"},
      {"/_next/static/css/app.css", "text/css"},
      {"/logo.png", "image/png"},
      {"/index.txt?_rsc=1", "text/plain"},
      {"/with%20space.txt", "text/plain"},
  };
  for (const auto& c : cases) {
    auto served = serve_asset(set, c.request, &policy);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
    // A policy was passed in, yet assets that are not HTML must come back without one.
    EXPECT_FALSE(served->csp) << c.request;
  }
  auto txt = serve_asset(set, "/index.txt?_rsc=1", &policy);
  EXPECT_EQ(txt->body, "0:[\"root payload\"]\n");
}

// A null policy turns off the rewriting as well: the body equals the file on disk, byte for byte.
TEST(AssetServing, WithoutAPolicyPagesAreServedAsTheyAre) {
  const EmbeddedAssetSet set = fixture_asset_set();
  auto served = serve_asset(set, "/nonce/", nullptr);
  ASSERT_TRUE(served);
  EXPECT_FALSE(served->csp);
  EXPECT_EQ(served->body, fixture::read(fixture::dir() / "nonce/index.html"));
}

TEST(AssetServing, NoncePlaceholdersGetFreshNoncesThatThePolicyNames) {
  const EmbeddedAssetSet set = fixture_asset_set();
  const std::string policy = production_csp();
  auto first = serve_asset(set, "/nonce/", &policy);
  // The same request on the same set and policy, so a difference between the bodies can only come
  // from the nonces.
  auto second = serve_asset(set, "/nonce/", &policy);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body.find("__TOVENAL_"), std::string::npos);

  std::regex attr("nonce=\"([0-9]+)\"");
  std::vector<std::string> nonces;
  // Matches come in document order, which the indexes below rely on: 0 is the style, 1 and 2 are
  // the scripts.
  for (auto it = std::sregex_iterator(first->body.begin(), first->body.end(), attr); it != std::sregex_iterator(); ++it)
    nonces.push_back((*it)[1]);
  ASSERT_EQ(nonces.size(), 3u);  // one style, two scripts, each its own
  EXPECT_NE(nonces[1], nonces[2]);
  const std::string& csp = *first->csp;
  // Cuts one directive out, from its name up to the next semicolon or, for the last one, the end
  // of the policy. Searching within it proves that a nonce is in the right directive and not just
  // somewhere in the policy.
  auto directive = [&](const std::string& name) {
    size_t at = csp.find(name + " ");
    return csp.substr(at, csp.find(';', at) - at);
  };
  EXPECT_NE(directive("style-src").find("'nonce-" + nonces[0] + "'"), std::string::npos) << csp;
  EXPECT_NE(directive("script-src").find("'nonce-" + nonces[1] + "' 'nonce-" + nonces[2] + "'"), std::string::npos)
      << csp;
  // The style's nonce must not allow a script.
  EXPECT_EQ(directive("script-src").find("'nonce-" + nonces[0] + "'"), std::string::npos) << csp;
  EXPECT_NE(first->body, second->body);  // fresh for every serve
}

// With nothing to add, the policy comes back unchanged, with no style-src created. Otherwise the
// order within a directive is 'self' if it was lacking, then nonces, then hashes.
TEST(AssetServing, SourcesAreAddedOnlyWhereThereAreSome) {
  const PageHashes none{};
  EXPECT_EQ(policy_with_sources("default-src 'self'; script-src 'self'", {}, {}, none),
            "default-src 'self'; script-src 'self'");
  const CspHash script[] = {{HashKind::Script, "'sha256-a'"}};
  const CspHash style[] = {{HashKind::Style, "'sha256-b'"}};
  const std::string nonce[] = {"42"};
  // 'self' is added to a directive that lacks it; a missing directive is created.
  EXPECT_EQ(policy_with_sources("script-src 'unsafe-inline'; object-src 'none'", nonce, {}, {script, style}),
            "script-src 'unsafe-inline' 'self' 'nonce-42' 'sha256-a'; object-src 'none'; style-src 'self' 'sha256-b'");
}

// The extension decides first, whatever its case; without one, the contents do. The dot in
// "/dir.d/file" belongs to a directory and is no extension. The blob's length is given because its
// zero byte would otherwise end the text early.
TEST(AssetServing, ContentTypesFromThePathOrElseTheContents) {
  struct Case {
    const char* key;
    std::string_view contents;
    const char* type;
  } cases[] = {
      {"/a.HTML", "", "text/html"},
      {"/favicon.ico", "", "image/x-icon"},
      {"/f.woff2", "", "font/woff2"},
      {"/data.json", "", "application/json"},
      {"/downloads/Setup.exe", "MZ", "application/octet-stream"},
      {"/image", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"/page", "  <!DOCTYPE html><html>", "text/html"},
      {"/notes", "plain words", "text/plain"},
      {"/blob", std::string_view("\x01\x00\x02", 3), "application/octet-stream"},
      {"/dir.d/file", "text", "text/plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key, c.contents), c.type) << c.key;
}
