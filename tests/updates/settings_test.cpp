/*
 * Checks the updater's decisions without starting a server: where it looks and with which key, how
 * versions compare, what a manifest may hold and which address it yields, and whether a signature
 * covers the data. Most tests walk a table that pairs inputs with the expected outcome. Signatures
 * are made at run time with fresh key pairs from the fixture, because a row's verdict depends on
 * which key signed which bytes.
 */
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "support/variables.hpp"
#include "updates/manifest.hpp"
#include "updates/minisign.hpp"
#include "updates/settings.hpp"
#include "updates/updater.hpp"
#include "update_fixture.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::updates;
using std::nullopt;
using std::optional;
using std::string;
using std::vector;

namespace {

TEST(UpdaterSettings, VariablesAndSeparators) {
  struct Case {
    optional<string> pubkey, endpoints;
    optional<vector<string>> expected_endpoints;  // none: no settings at all
    string expected_pubkey = config::kUpdaterPublicKey;
  };
  const string builtin = config::kUpdaterEndpoint;
  // Blank counts as unset and falls back to the built-in value, but ",;" is not blank: it gives an
  // empty list, with no fallback. One entry that is not an address voids the whole setting, even
  // beside a good one. The scheme is not restricted at this stage, so ftp passes.
  const vector<Case> cases = {
      {nullopt, nullopt, vector{builtin}},
      {" \t", "  \n", vector{builtin}},
      {" KEY\r\n", nullopt, vector{builtin}, "KEY"},
      {nullopt, "  https://a.example/u/latest.json ;\thttps://b.example/latest.json ,\r\n",
       vector<string>{"https://a.example/u/latest.json", "https://b.example/latest.json"}},
      // Unicode white space (no-break space, em space) is trimmed too.
      {nullopt, "\u00a0https://a.example/x\u2003", vector<string>{"https://a.example/x"}},
      {nullopt, "https://a.example/x, no url here", nullopt},
      {nullopt, ",;", vector<string>{}},
      {nullopt, "ftp://a.example/x", vector<string>{"ftp://a.example/x"}},
  };
  for (const auto& c : cases) {
    auto s = updater_config_from(c.pubkey, c.endpoints);
    SCOPED_TRACE(c.endpoints.value_or("(unset)"));
    ASSERT_EQ(s.has_value(), c.expected_endpoints.has_value());
    // Both optionals agree by now, so this also guards the dereference of `expected_endpoints`
    // below.
    if (!s) continue;
    EXPECT_EQ(s->endpoints, *c.expected_endpoints);
    EXPECT_EQ(s->pubkey, c.expected_pubkey);
  }
}

TEST(UpdaterSettings, ReadFromTheVariablesOnEveryCall) {
  test_support::Variables env;
  // Taken once, before any value is set: the later expectations hold only if each call looks the
  // variable up again and nothing is cached.
  const auto variable = env.lookup();
  env.values[kEndpointsVariable] = "https://one.example/latest.json";
  EXPECT_EQ(updater_config(variable)->endpoints, vector<string>{"https://one.example/latest.json"});
  env.values[kEndpointsVariable] = "https://two.example/latest.json";
  EXPECT_EQ(updater_config(variable)->endpoints, vector<string>{"https://two.example/latest.json"});
  // Not UTF-8: as if unset.
  env.values[kEndpointsVariable] = "https://x.example/\xff";
  // The first byte of a two-byte UTF-8 sequence with the second missing, whereas the 0xff above
  // can't occur in UTF-8 at all.
  env.values[kPubkeyVariable] = "\xc3";
  EXPECT_EQ(updater_config(variable)->endpoints, vector<string>{config::kUpdaterEndpoint});
  EXPECT_EQ(updater_config(variable)->pubkey, config::kUpdaterPublicKey);
}

TEST(UpdaterSettings, Trimming) {
  // The ideographic space sits between the digits and a newline, so trimming has to pass from
  // ASCII to multi-byte white space and go on.
  EXPECT_EQ(non_empty_trimmed(string(" \n0.1.17\u3000\n")), "0.1.17");
  EXPECT_EQ(non_empty_trimmed(string(" \t\u00a0")), nullopt);
  EXPECT_EQ(non_empty_trimmed(nullopt), nullopt);
}

TEST(Versions, NumericOrder) {
  // Parts compare as signed integers, and missing parts count as 0. A part that is not wholly a
  // number, or overflows, is 0 too: "0.1.16-beta" reads as 0.1.0, and "v2.0" as 0.0.
  const vector<std::tuple<string, string, Order>> cases = {
      {"0.1.16", "0.1.9", Order::Greater},   {"1.0", "1.0.0.0", Order::Equal},
      {"1.-1", "1.0", Order::Less},          {"", "0", Order::Equal},
      {"99999999999999999999", "0", Order::Equal}, {"v2.0", "0.0", Order::Equal},
      {"0.1.16-beta", "0.1.0", Order::Equal}, {"1.10", "1.9", Order::Greater},
      {"+3", "3", Order::Equal},             {"1. 2", "1.0", Order::Equal},
      {"0.1.15", "0.1.16", Order::Less},     {"-", "0", Order::Equal},
  };
  for (const auto& [l, r, expected] : cases) EXPECT_EQ(compare_versions(l, r), expected) << l << " vs " << r;
}

TEST(Versions, UpdaterInstallsOnlyNewerSemanticVersions) {
  // Stricter than compare_versions: "v0.2.0" is no semantic version and is never newer. Build
  // metadata doesn't count, a pre-release ranks below its release, and numeric identifiers compare
  // as numbers, so alpha.10 beats alpha.2.
  const vector<std::tuple<string, string, bool>> cases = {
      {"0.1.17", "0.1.16", true},          {"0.1.16", "0.1.16", false},
      {"0.1.15", "0.1.16", false},         {"0.1.16-rc.1", "0.1.16", false},
      {"0.1.17-beta", "0.1.16", true},     {"0.2.0", "0.10.0", false},
      {"v0.2.0", "0.1.16", false},         {"1.0.0-alpha.10", "1.0.0-alpha.2", true},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true}, {"1.0.0-alpha", "1.0.0-alpha.1", false},
      {"0.1.16+build.9", "0.1.16", false},
  };
  for (const auto& [candidate, current, expected] : cases)
    EXPECT_EQ(semver_newer(candidate, current), expected) << candidate << " vs " << current;
}

TEST(Versions, PublicationDates) {
  // The hour loses its leading zero, and the fraction its trailing ones, though one digit stays:
  // .120 gives .12, none gives .0. The offset is shown, not applied.
  EXPECT_EQ(display_date_time("2024-01-02T03:04:05Z"), "2024-01-02 3:04:05.0 +00:00:00");
  EXPECT_EQ(display_date_time("2024-01-02T13:04:05.120-02:30"), "2024-01-02 13:04:05.12 -02:30:00");
  EXPECT_EQ(display_date_time("2024-01-02"), nullopt);
  EXPECT_EQ(display_date_time("2024-01-02T03:04:05"), nullopt);
}

TEST(Manifest, Refusals) {
  // A repeated key is refused at either level, and a known field of the wrong type is an error,
  // not skipped. The array form has limits too: eight values are one more than the positional
  // manifest below.
  for (const char* body : {
           R"({"version":"1","version":"2"})",
           R"({"platforms":{"linux-x86_64":{"url":"a","url":"b"}}})",
           R"({"required":"yes"})",
           R"({"version":1})",
           R"({"platforms":[]})",
           R"({"platforms":{"linux-x86_64":"a"}})",
           R"([])",
           R"([null,null,null,null,null,null,null,null])",
           R"({} x)",
           R"("latest")",
           "",
       })
    EXPECT_FALSE(read_updater_manifest(body).ok()) << body;
  std::string many = R"({"platforms":{)";
  // The inclusive bound writes one entry past the limit. The keys differ, so the duplicate rule
  // can't be what refuses it.
  for (size_t i = 0; i <= kMaxManifestPlatforms; ++i) many += (i ? ",\"" : "\"") + std::to_string(i) + "\":[null]";
  EXPECT_EQ(read_updater_manifest(many + "}}").error(), "more than 256 platforms");
}

TEST(Manifest, Reads) {
  auto empty = read_updater_manifest(" {} \n");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_FALSE(empty->version || empty->required || empty->platforms);

  // The "version" inside "extra" is neither read nor taken for a duplicate. An explicit null reads
  // as absent, and a platform may be an array with its url first.
  auto m = read_updater_manifest(
      R"({"version":"0.2.0","notes":null,"extra":[1,{"version":2}],"required":true,"minimum_version":"0.1.0",
          "platforms":{"linux-x86_64":{"url":"a","signature":"s"},"windows-x86_64":["b"]}})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->version, "0.2.0");
  EXPECT_EQ(m->notes, nullopt);
  EXPECT_EQ(m->required, true);
  EXPECT_EQ(m->platforms->at("linux-x86_64").url, "a");
  EXPECT_EQ(m->platforms->at("windows-x86_64").url, "b");
  EXPECT_EQ(m->platforms->at("linux-x86_64").signature, "s");
  // Undeclared values are skipped however deep they go.
  auto deep = read_updater_manifest(R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') +
                                    R"(,"version":"1.0.0"})");
  // The version follows the 100,000 nested arrays, so finding it shows that skipping stopped at
  // the matching bracket.
  ASSERT_TRUE(deep.ok()) << deep.error();
  EXPECT_EQ(deep->version, "1.0.0");

  auto positional = read_updater_manifest(R"(["0.3.0","n","2024",false,null,"f",null])");
  ASSERT_TRUE(positional.ok()) << positional.error();
  EXPECT_EQ(positional->version, "0.3.0");
  EXPECT_EQ(positional->download_path, "f");
}

TEST(Manifest, DownloadAddress) {
  const string base = "https://h.example/updates/latest.json";
  // Addresses resolve against the manifest's own: "app.sh" replaces "latest.json", while "/dl/app"
  // replaces the whole path. "download_path" steps in only when the platform gives no url. A blank
  // one still resolves, to the manifest's address without its fragment.
  const vector<std::tuple<string, string, optional<string>>> cases = {
      {base, R"({"platforms":{"linux-x86_64":{"url":null}},"download_path":"app.sh"})",
       "https://h.example/updates/app.sh"},
      {base, R"({"platforms":{"linux-x86_64":{"url":" /dl/app "}}})", "https://h.example/dl/app"},
      {base, R"({"platforms":{"linux-x86_64":{"url":"https://cdn.example/x"}},"download_path":"y"})",
       "https://cdn.example/x"},
      // A platform address that does not parse is not replaced by "download_path".
      {base, R"({"platforms":{"linux-x86_64":{"url":"https://[bad"}},"download_path":"app.sh"})", nullopt},
      {base, R"({"platforms":{"windows-x86_64":{"url":"w.exe"}}})", nullopt},
      {base + "#top", R"({"download_path":"  "})", base},
  };
  for (const auto& [manifest_url, body, expected] : cases) {
    auto m = read_updater_manifest(body);
    ASSERT_TRUE(m.ok()) << body;
    EXPECT_EQ(manifest_download_url(manifest_url, *m), expected) << body;
  }
}

TEST(Minisign, Verification) {
  using test_support::MinisignKey;
  MinisignKey key, other;
  MinisignKey forged;  // claims `key`'s id
  // With the ids equal, only the signature check itself can tell the two keys apart, hence the
  // shorter error than for `other`.
  forged.id = key.id;
  const string data = "#!/bin/sh\necho installer\n";
  const string pub = key.pubkey_setting();
  struct Case {
    string what, signature, data;
    string error;  // empty: verified
  };
  // The edited comment is caught by the second signature, which covers the first one plus the
  // trusted comment; the data there is intact.
  const vector<Case> cases = {
      {"prehashed", key.sign(data), data, ""},
      {"legacy", key.sign(data, true), data, ""},
      {"another key", other.sign(data), data, "The signature verification failed: the signature was made with another key"},
      {"same id, another key", forged.sign(data), data, "The signature verification failed"},
      {"tampered", key.sign(data), data + " ", "The signature verification failed"},
      {"tampered legacy", key.sign(data, true), "#" + data, "The signature verification failed"},
      {"trusted comment edited", key.sign(data, false, "timestamp:1", "timestamp:2"), data,
       "The signature verification failed: the trusted comment was changed"},
      {"not base64", "%%%", data, "the signature is not valid base64"},
      {"not a signature file", test_support::base64("hello\n"), data,
       "The signature verification failed: not a minisign signature file"},
  };
  for (const auto& c : cases) {
    auto r = verify_minisign(c.data, pub, c.signature);
    EXPECT_EQ(r.ok() ? "" : r.error(), c.error) << c.what;
    // Fed as it arrives, in pieces, the data gets the same verdict.
    SignedData pieces = begin_signed_data(c.signature);
    // The 25 bytes of `data` go in as eight pieces of 3 and a last one of 1, which substr
    // shortens.
    for (size_t at = 0; at < c.data.size(); at += 3) add_signed_data(pieces, std::string_view(c.data).substr(at, 3));
    auto streamed = verify_signed_data(pieces, pub, c.signature);
    EXPECT_EQ(streamed.ok() ? "" : streamed.error(), c.error) << c.what << " (in pieces)";
  }
  // Valid base64, but "AAAA" decodes to 3 bytes, too few for a key.
  EXPECT_FALSE(verify_minisign(data, test_support::base64("untrusted comment: x\nAAAA\n"), key.sign(data)).ok());
  // The built-in key has the minisign form, though no release key stands behind it.
  EXPECT_EQ(verify_minisign(data, config::kUpdaterPublicKey, key.sign(data)).error(),
            "The signature verification failed: the signature was made with another key");
}

}  // namespace
