/*
 * Drives install_app_update through the headless program, which reads the manifest, downloads the
 * listed file, checks its signature and starts it. The fixture gives each test its own server,
 * signing key and folder; serve() sets the manifest and the file, and env() points the program at
 * them. The installer is a shell script that writes a marker file, so the marker tells whether it
 * ran and its contents tell how. Where the program has to outlive the call, the update is refused
 * earlier or the signed file is one the system can't execute.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/headless.hpp"
#include "update_fixture.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::test_support;
namespace fs = std::filesystem;

namespace {

const char* kInstall = R"({"id":1,"cmd":"install_app_update","args":{}})";
// Sent along with an install call: after a refusal its reply must still arrive, which shows that
// the program goes on serving other commands.
const char* kOther = R"({"id":2,"cmd":"cancel_discogs_search","args":{"searchId":"x"}})";

// An installer that leaves, one per line, its arguments, its pid, its session and the targets
// of its open descriptors in a marker file.
std::string installer_script(const std::string& marker) {
  return "#!/bin/sh\n"
         "fds=$(for f in 0 1 2 /proc/$$/fd/*; do readlink \"/proc/$$/fd/${f##*/}\"; done | tr '\\n' ' ')\n"
         "printf '%s\\n%s\\n%s\\n%s\\n' \"$*\" \"$$\" \"$(cut -d' ' -f6 /proc/$$/stat)\" \"$fds\" > '" +
         marker + ".tmp' && mv '" + marker + ".tmp' '" + marker + "'\n";
}

// The signature must cover the exact bytes served at `url`. The default version is newer than the
// program's 0.1.16, so the release counts as an update.
json release(const std::string& url, const std::string& signature, const std::string& version = "0.2.0") {
  return {{"version", version},
          {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
}

json dated(json manifest) {
  manifest["pub_date"] = "2024-03-01";
  return manifest;
}

// Polls every 10 ms, at most 3000 times (about 30 seconds), and returns as soon as the file is
// there.
bool appears(const std::string& path) {
  // The installer runs on after the program has ended; give it time to start, not a deadline.
  for (int i = 0; i < 3000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(path);
}

// The members are initialised in the order they are declared, and later ones use earlier ones
// (`server` needs `ca`; `data`, `marker` and `script` build on `work`), so that order must stay.
struct InstallFixture : ::testing::Test {
  TestCa ca;
  FakeUpdateServer server{ca};
  MinisignKey key;
  std::string work = make_temp_dir("tovenal-install");
  std::string data = work + "/data";
  std::string marker = work + "/marker";
  std::string script = installer_script(marker);

  ~InstallFixture() override { fs::remove_all(work); }

  // Here the manifest must already hold complete addresses, as no placeholder is filled in.
  void serve(const json& manifest, std::string_view artifact) {
    server.set_routes({{"/updates/latest.json", {{"body", manifest}}},
                       {"/files/installer", server.file_route("installer", artifact)}});
    server.clear_log();
  }
  // Only the public half of `key` is configured, so a signature made with another key must be
  // refused.
  ProgramOptions env() const {
    return {.env = {"XDG_DATA_HOME=" + data, "TOVENAL_CA_FILE=" + ca.cert,
                    "TOVENAL_UPDATER_PUBKEY=" + key.pubkey_setting(),
                    "TOVENAL_UPDATER_ENDPOINTS=" + server.url("/updates/latest.json")}};
  }
};

TEST_F(InstallFixture, AVerifiedInstallerStartsAndTheProgramEnds) {
  fs::create_directories(data);
  serve(release(server.url("/files/installer"), key.sign(script)), script);
  auto run = run_headless({kInstall, kOther}, env());
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  // A started installer ends the program, so the install call gets no reply; whether the other
  // command was answered first is left open.
  for (const auto& l : run.lines) EXPECT_EQ(l.find(R"("id":1)"), std::string::npos) << l;
  ASSERT_TRUE(appears(marker));
  // The lines are read in the order in which the script's printf writes them.
  std::ifstream in(marker);
  std::string args, pid, session, fds;
  std::getline(in, args);
  std::getline(in, pid);
  std::getline(in, session);
  std::getline(in, fds);
  EXPECT_EQ(args, "--passive");
  EXPECT_EQ(session, pid);  // a session of its own
  // Its standard streams are /dev/null; nothing of the program (its output, its sockets) is open,
  // only what the shell opens for itself (the script, a pipe).
  EXPECT_EQ(fds.rfind("/dev/null /dev/null /dev/null ", 0), 0u) << fds;
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("tovenal-headless"), std::string::npos) << fds;

  // Our own file name in our own folder, which nobody else may enter.
  std::string folder = data + "/com.tovenal.desktop/updates";
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(folder + "/tovenal-installer"));
  // The cache was closed: SQLite removes the write-ahead log with its last connection.
  EXPECT_TRUE(fs::exists(data + "/com.tovenal.desktop/search_cache.db"));
  EXPECT_FALSE(fs::exists(data + "/com.tovenal.desktop/search_cache.db-wal"));
  // One read of the manifest serves both the check and the install, followed by the download.
  EXPECT_EQ(server.paths(), (std::vector<std::string>{"/updates/latest.json", "/files/installer"}));
  // The download asks for bytes.
  EXPECT_EQ(server.requests()[1]["headers"].value("accept", ""), "application/octet-stream");
}

TEST_F(InstallFixture, RefusalsStartNothing) {
  MinisignKey other;
  // Signed correctly in its case, so it passes verification, but it has neither a "#!" line nor a
  // binary format and the start itself fails.
  const std::string garbage = "not a program\n";
  const std::string http_url = "http://127.0.0.1:" + std::to_string(server.port) + "/files/installer";
  struct Case {
    std::string what;
    json manifest;
    std::string artifact;
    std::string error;
    bool downloads;
  };
  // In the trusted comment row the script and its signature match and just the comment differs
  // from the signed one. /files/missing has no route, so it gives a 404, yet the request is logged
  // and `downloads` is true. The dated row ends in that same 404, which proves that a date without
  // a time doesn't stop the install before its download.
  const std::vector<Case> cases = {
      {"another key", release(server.url("/files/installer"), other.sign(script)), script,
       "The signature verification failed: the signature was made with another key", true},
      {"tampered artifact", release(server.url("/files/installer"), key.sign(script)), script + "rm -rf ~\n",
       "The signature verification failed", true},
      {"edited trusted comment",
       release(server.url("/files/installer"), key.sign(script, false, "timestamp:1", "timestamp:1 trusted")), script,
       "The signature verification failed: the trusted comment was changed", true},
      {"http address", release(http_url, key.sign(script)), script,
       "La descarga de la actualizacion no es una direccion https y no se descarga: " + http_url, false},
      {"failed start", release(server.url("/files/installer"), key.sign(garbage)), garbage,
       "No se pudo iniciar el instalador: Exec format error", true},
      {"download refused", release(server.url("/files/missing"), key.sign(script)), script,
       "Download request failed with status: 404 Not Found", true},
      {"a plain publication date is only text", dated(release(server.url("/files/missing"), key.sign(script))),
       script, "Download request failed with status: 404 Not Found", true},
      {"not newer, though listed", release(server.url("/files/installer"), key.sign(script), "0.1.16"), script,
       "No hay ninguna actualizacion disponible ahora mismo.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    serve(c.manifest, c.artifact);
    auto run = run_headless({kInstall, kOther}, env());
    EXPECT_EQ(run.status, 0) << run.stderr_text;
    // The two replies may come in either order; sorting puts id 1 first.
    std::sort(run.lines.begin(), run.lines.end());
    EXPECT_EQ(run.lines, (std::vector<std::string>{R"({"id":1,"error":")" + c.error + R"("})",
                                                   R"({"id":2,"ok":null})"}));
    // The manifest is one request and the download the second, so a count of 1 shows that the
    // refusal came before any download.
    EXPECT_EQ(server.paths().size(), c.downloads ? 2u : 1u);
    EXPECT_FALSE(fs::exists(marker));
    // Nothing of a refused download stays behind.
    std::string folder = data + "/com.tovenal.desktop/updates";
    // A refusal before the download may leave no folder at all, and is_empty would throw on a
    // missing path.
    if (fs::exists(folder)) {
      EXPECT_TRUE(fs::is_empty(folder)) << fs::directory_iterator(folder)->path();
    }
  }
}

TEST_F(InstallFixture, ASecondCallWhileDownloadingIsRefused) {
  // A file that can't be started keeps the program alive after the first call, so the later calls
  // can still be answered.
  const std::string garbage = "not a program\n";
  // This file doesn't exist until the test writes it, which keeps the first download open in the
  // meantime.
  const std::string hold = work + "/release-download";
  json routes = {{"/updates/latest.json", {{"body", release(server.url("/files/installer"), key.sign(garbage))}}},
                 {"/files/installer", server.file_route("installer", garbage)}};
  routes["/files/installer"]["hold_file"] = hold;
  server.set_routes(routes);
  HeadlessProgram program(env());
  const std::string failed_start = "No se pudo iniciar el instalador: Exec format error";

  program.send("install_app_update", json::object(), 1);
  // Waits until the download request has reached the server, so the second call surely arrives
  // while the first is busy.
  for (int i = 0; i < 3000 && server.paths().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.paths().size(), 2u);
  // The download goes straight to its file, which only we may read while it is unverified.
  struct stat st {};
  ASSERT_EQ(stat((data + "/com.tovenal.desktop/updates/tovenal-installer.partial").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  program.send("install_app_update", json::object(), 2);
  EXPECT_EQ(program.reply(2).value("error", ""), "Ya se esta descargando una actualizacion; espera a que termine.");
  std::ofstream(hold) << "go";
  EXPECT_EQ(program.reply(1).value("error", ""), failed_start);
  EXPECT_EQ(server.paths().size(), 2u);  // downloaded once
  // Once the first call has ended, the next one may download again.
  program.send("install_app_update", json::object(), 3);
  // The same start failure, and not the busy message, shows that the first call's end cleared the
  // way.
  EXPECT_EQ(program.reply(3).value("error", ""), failed_start);
  EXPECT_EQ(program.finish(), 0) << program.stderr_text();
}

}  // namespace
