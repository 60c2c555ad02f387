/*
 * Runs the headless program's check_app_update command against a local https server and compares
 * the complete reply line with the expected text. The server's address is known only once it runs,
 * so the table uses a placeholder, which with_base fills in for the routes, the endpoint setting
 * and the reply. Each case loads its routes, empties the server's log, starts the program with its
 * settings in environment variables, then checks the exit status, the reply and the paths asked
 * for. A last run outside the table looks at the request headers. Server, certificate and data
 * folder are shared by these runs.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/headless.hpp"
#include "update_fixture.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::test_support;

namespace {

// One row of the table. `routes` maps a path to what the server answers there, a `body` (JSON or
// text) or a `status`. `requested` lists the paths in the order they must reach the server; when
// it is empty, no request may arrive.
struct CheckCase {
  std::string what;
  json routes;
  std::string endpoints;  // "{base}" becomes the server's address
  std::string reply;      // the whole reply line, "{base}" likewise
  std::vector<std::string> requested;
};

// Searches again from the start after each replacement, so "{base}/a,{base}/b" with base "B"
// becomes "B/a,B/b". The 6 is the length of the placeholder. `base` must not contain the
// placeholder itself, or the loop would never end.
std::string with_base(std::string s, const std::string& base) {
  for (size_t at; (at = s.find("{base}")) != std::string::npos;) s.replace(at, 6, base);
  return s;
}

// The reply object of a configured check, in its declared key order.
std::string reply(const std::string& fields) { return R"({"id":1,"ok":{"configured":true,)" + fields + "}"; }

TEST(UpdateCheck, RepliesAgainstTheUpdateServer) {
  TestCa ca;
  FakeUpdateServer server(ca);
  std::string data = make_temp_dir("tovenal-update-data");
  // Nothing listens on this port, so the program has to go on to the next endpoint in its list.
  // The fake server can't log that attempt, which is why the first case expects a single path.
  const std::string down = "https://127.0.0.1:" + std::to_string(closed_port()) + "/updates/latest.json";
  // The version equals the running program's, so nothing is on offer even though `required` is
  // true: the reply keeps `required` false and mentions the flag only in its diagnostic. The
  // padded notes must come back trimmed, and the installer's path, which has no host, must be
  // completed with the server's address.
  const json up_to_date = {{"version", "0.1.16"},
                           {"required", true},
                           {"notes", " Arreglos \n"},
                           {"pub_date", "2024-05-01T10:00:00Z"},
                           {"platforms", {{"linux-x86_64", {{"url", "/files/installer"}, {"signature", "x"}}}}}};
  const std::string latest = "{base}/updates/latest.json";

  // Endpoints are separated by commas or semicolons, spaces allowed, and tried in order. The
  // minimum " 0.2.0 " is trimmed, and as 0.1.16 is below it the update becomes required although
  // the manifest says false. A relative download_path is resolved against the manifest's address:
  // "tovenal-0.2.0.tar.gz" next to /updates/latest.json gives /updates/tovenal-0.2.0.tar.gz. The
  // oversized manifest has 1 << 20 = 1048576 characters in its notes alone. In the last row one
  // endpoint that is no address makes the whole setting count as not configured, though the other
  // one is valid.
  const std::vector<CheckCase> cases = {
      {"first endpoint down, up to date though required",
       {{"/updates/latest.json", {{"body", up_to_date}}}},
       down + " ; " + latest,
       reply(R"("available":false,"required":false,"currentVersion":"0.1.16","version":null,"minimumVersion":null,)"
             R"("notes":"Arreglos","pubDate":"2024-05-01T10:00:00Z","downloadUrl":"{base}/files/installer",)"
             R"("target":null,"manifestUrl":"{base}/updates/latest.json",)"
             R"("diagnostic":"latest.json marca esta release como obligatoria.",)"
             R"("message":"Ya tienes la ultima version disponible."})"),
       // One read serves the updater too.
       {"/updates/latest.json"}},
      {"404, then invalid JSON",
       {{"/a/latest.json", {{"status", 404}}}, {"/b/latest.json", {{"body", "{not json"}}}},
       "{base}/a/latest.json,{base}/b/latest.json",
       R"({"id":1,"error":"latest.json no se pudo parsear en {base}/b/latest.json: error decoding response body"})",
       {"/a/latest.json", "/b/latest.json"}},
      {"404 only",
       {{"/a/latest.json", {{"status", 404}}}},
       "{base}/a/latest.json",
       R"x({"id":1,"error":"latest.json respondio con error en {base}/a/latest.json: HTTP status client error (404 Not Found) for url ({base}/a/latest.json)"})x",
       {"/a/latest.json"}},
      {"newer and below the minimum",
       {{"/updates/latest.json",
         {{"body",
           {{"version", "0.2.0"},
            {"minimum_version", " 0.2.0 "},
            {"required", false},
            {"platforms",
             {{"linux-x86_64", {{"url", "{base}/files/tovenal-0.2.0"}, {"signature", "sig"}}},
              {"windows-x86_64", {{"url", "{base}/files/setup.exe"}, {"signature", "sig"}}}}}}}}}},
       latest,
       reply(R"("available":true,"required":true,"currentVersion":"0.1.16","version":"0.2.0","minimumVersion":"0.2.0",)"
             R"("notes":null,"pubDate":null,"downloadUrl":"{base}/files/tovenal-0.2.0","target":"linux-x86_64",)"
             R"("manifestUrl":"{base}/updates/latest.json",)"
             R"("diagnostic":"Este build (0.1.16) esta por debajo del minimo exigido por latest.json (0.2.0).",)"
             R"("message":"Hay una actualizacion obligatoria disponible: 0.2.0. Debes instalarla para seguir usando la app."})"),
       {"/updates/latest.json"}},
      {"newer, optional",
       {{"/updates/latest.json",
         {{"body",
           {{"version", "0.1.17"},
            {"notes", "Mejoras"},
            {"platforms", {{"linux-x86_64", {{"url", "{base}/files/tovenal-0.1.17"}, {"signature", "sig"}}}}}}}}}},
       latest,
       reply(R"("available":true,"required":false,"currentVersion":"0.1.16","version":"0.1.17","minimumVersion":null,)"
             R"("notes":"Mejoras","pubDate":null,"downloadUrl":"{base}/files/tovenal-0.1.17","target":"linux-x86_64",)"
             R"("manifestUrl":"{base}/updates/latest.json","diagnostic":null,)"
             R"("message":"Hay una nueva version disponible: 0.1.17. Puedes instalarla cuando quieras."})"),
       {"/updates/latest.json"}},
      {"a plain publication date is kept as text",
       {{"/updates/latest.json",
         {{"body",
           {{"version", "0.1.17"},
            {"pub_date", "2024-03-01"},
            {"platforms", {{"linux-x86_64", {{"url", "{base}/files/tovenal-0.1.17"}, {"signature", "sig"}}}}}}}}}},
       latest,
       reply(R"("available":true,"required":false,"currentVersion":"0.1.16","version":"0.1.17","minimumVersion":null,)"
             R"("notes":null,"pubDate":"2024-03-01","downloadUrl":"{base}/files/tovenal-0.1.17","target":"linux-x86_64",)"
             R"("manifestUrl":"{base}/updates/latest.json","diagnostic":null,)"
             R"("message":"Hay una nueva version disponible: 0.1.17. Puedes instalarla cuando quieras."})"),
       {"/updates/latest.json"}},
      {"newer without an entry for this platform: news, not an update",
       {{"/updates/latest.json",
         {{"body",
           {{"version", "0.2.0"},
            {"required", true},
            {"download_path", "tovenal-0.2.0.tar.gz"},
            {"platforms", {{"windows-x86_64", {{"url", "setup.exe"}, {"signature", "sig"}}}}}}}}}},
       latest,
       reply(R"("available":false,"required":false,"currentVersion":"0.1.16","version":"0.2.0","minimumVersion":null,)"
             R"("notes":null,"pubDate":null,"downloadUrl":"{base}/updates/tovenal-0.2.0.tar.gz","target":null,)"
             R"("manifestUrl":"{base}/updates/latest.json",)"
             R"("diagnostic":"latest.json marca esta release como obligatoria.",)"
             R"("message":"Hay una nueva version (0.2.0), pero no hay instalador para este sistema. Puedes descargarla desde {base}/updates/tovenal-0.2.0.tar.gz."})"),
       {"/updates/latest.json"}},
      {"a manifest over its cap is not read",
       {{"/updates/latest.json",
         {{"body", {{"version", "0.1.17"}, {"notes", std::string(1 << 20, 'n')}}}}}},
       latest,
       R"({"id":1,"error":"latest.json no se pudo parsear en {base}/updates/latest.json: error decoding response body"})",
       {"/updates/latest.json"}},
      {"only separators: nothing asked",
       json::object(),
       " , ; ",
       R"({"id":1,"error":"No se pudo leer latest.json del updater."})",
       {}},
      {"an http endpoint is refused unsent",
       {{"/updates/latest.json", {{"body", up_to_date}}}},
       "http://127.0.0.1:" + std::to_string(server.port) + "/updates/latest.json",
       R"({"id":1,"error":"El endpoint del updater no es una direccion https y no se descarga: http://127.0.0.1:)" +
           std::to_string(server.port) + R"(/updates/latest.json"})",
       {}},
      {"not an address: not configured",
       json::object(),
       "{base}/updates/latest.json, latest.json",
       R"({"id":1,"ok":{"configured":false,"available":false,"required":false,"currentVersion":"0.1.16","version":null,)"
       R"("minimumVersion":null,"notes":null,"pubDate":null,"downloadUrl":null,"target":null,"manifestUrl":null,)"
       R"("diagnostic":null,"message":"El updater no esta configurado en este build. Define TOVENAL_UPDATER_PUBKEY y )"
       R"(TOVENAL_UPDATER_ENDPOINTS (direcciones https absolutas) para activarlo."}})",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The routes are turned into text and parsed again so that the placeholder is filled in at any
    // depth, including the urls inside a manifest body. This works as long as the base needs no
    // escaping in JSON.
    server.set_routes(json::parse(with_base(c.routes.dump(), server.base())));
    // Without this the paths of the previous case would still be in the log and the comparison of
    // paths would fail.
    server.clear_log();
    // XDG_DATA_HOME keeps the program's data in the throwaway folder, and TOVENAL_CA_FILE names
    // the certificate of the test's own authority, which the server's https connection depends on.
    auto run = run_headless({R"({"id":1,"cmd":"check_app_update","args":{}})"},
                            {.env = {"XDG_DATA_HOME=" + data, "TOVENAL_CA_FILE=" + ca.cert,
                                     "TOVENAL_UPDATER_ENDPOINTS=" + with_base(c.endpoints, server.base())}});
    EXPECT_EQ(run.status, 0) << run.stderr_text;
    // Has to end the test on failure, because the next line reads the first reply and an empty
    // list has none.
    ASSERT_EQ(run.lines.size(), 1u);
    // Compared as text and not as parsed JSON, so the order of the keys and the null fields count
    // too.
    EXPECT_EQ(run.lines[0], with_base(c.reply, server.base()));
    // Order and number both matter: a second read of the same manifest would show up as an extra
    // path.
    EXPECT_EQ(server.paths(), c.requested);
  }

  // The manifest is asked past every cache, with no headers of the program's own.
  auto sent = server.requests();
  // The last case of the table left an empty set of routes, so the manifest has to be put back
  // before the program can read it.
  server.set_routes(json::parse(with_base(json{{"/updates/latest.json", {{"body", up_to_date}}}}.dump(), server.base())));
  server.clear_log();
  auto run = run_headless({R"({"id":1,"cmd":"check_app_update","args":{}})"},
                          {.env = {"XDG_DATA_HOME=" + data, "TOVENAL_CA_FILE=" + ca.cert,
                                   "TOVENAL_UPDATER_ENDPOINTS=" + server.url("/updates/latest.json")}});
  sent = server.requests();
  ASSERT_EQ(sent.size(), 1u) << run.lines[0];
  // Header names are looked up in lower case. A missing header reads as an empty string, so it
  // fails the comparison instead of throwing.
  EXPECT_EQ(sent[0]["headers"].value("cache-control", ""), "no-store");
  EXPECT_EQ(sent[0]["headers"].value("pragma", ""), "no-cache");
  EXPECT_FALSE(sent[0]["headers"].contains("user-agent"));
  std::filesystem::remove_all(data);
}

}  // namespace
