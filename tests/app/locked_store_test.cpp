// A keyring that is locked, in a session bus and keyring of its own: every settings command
// and check says so, none waits for an unlock prompt, and the program still ends with its input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "records/json.hpp"
#include "records/search_filters.hpp"

using namespace tovenal_desktop_lib;

namespace {

namespace fs = std::filesystem;

constexpr const char* kLocked =
    "Couldn't access platform secure storage: the keyring is locked; unlock it and try again";

json call(int id, const std::string& cmd, json args = json::object()) {
  return {{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

void write_lines(const fs::path& file, const std::vector<json>& calls) {
  std::ofstream out(file);
  for (const auto& c : calls) out << records::serialize_json(c) << "\n";
}

TEST(LockedKeyring, IsAnErrorOfItsOwnAndNeverAPrompt) {
  char tmpl[] = "/tmp/tovenal-locked-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  json filters = records::search_filters_to_value(records::SearchFilters{});
  write_lines(dir / "save", {call(1, "save_discogs_token", {{"userId", "u"}, {"token", "tok"}}),
                             call(2, "save_catalog_dsn", {{"dsn", "host=127.0.0.1"}})});
  write_lines(dir / "locked",
              {call(1, "load_discogs_token", {{"userId", "u"}}), call(2, "load_catalog_dsn"),
               call(3, "save_discogs_token", {{"userId", "u"}, {"token", "new"}}),
               call(4, "delete_discogs_token", {{"userId", "u"}}), call(5, "delete_catalog_dsn"),
               call(6, "start_discogs_search", {{"filters", filters}, {"userId", "u"}}),
               call(7, "start_catalog_search", {{"filters", filters}, {"userId", "u"}}),
               call(8, "save_discogs_token", {{"userId", "never-saved"}, {"token", "t"}}),
               call(9, "get_device_id"), call(10, "cancel_discogs_search", {{"searchId", "x"}})});
  // The display stays, so a prompt could be shown if anything asked for one; `timeout` turns
  // a wait for it into a failure instead of a stuck test.
  std::ofstream(dir / "run.sh") << "set -e\n"
                                   "eval \"$(printf pw | gnome-keyring-daemon --unlock --components=secrets)\" >/dev/null\n"
                                   "export GNOME_KEYRING_CONTROL\n"
                                   "timeout 60 \"$1\" --headless < save > saved\n"
                                   "dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                                   "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                                   "array:objpath:/org/freedesktop/secrets/collection/login > /dev/null\n"
                                   "timeout 60 \"$1\" --headless < locked > out\n";
  std::string cmd = "cd " + dir.string() + " && env -u DBUS_SESSION_BUS_ADDRESS -u GNOME_KEYRING_CONTROL HOME=" +
                    dir.string() + " XDG_DATA_HOME=" + dir.string() + " dbus-run-session -- bash run.sh " +
                    TOVENAL_BINARY + " 2> err";
  int status = std::system(cmd.c_str());
  std::ifstream err(dir / "err");
  EXPECT_EQ(status, 0) << err.rdbuf();

  std::map<int, json> replies;
  std::ifstream out(dir / "out");
  for (std::string l; std::getline(out, l);) {
    auto j = records::parse_json(l);
    ASSERT_TRUE(j) << l;
    if (j->contains("id")) replies[(*j)["id"].get<int>()] = *j;
  }
  // The keyring daemon can outlive its session a moment and still be removing its socket
  // folder under `dir`, which fails a walk that meets the folder as it goes.
  for (int i = 0; i < 50; ++i) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!ec) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(replies.size(), 10u);
  for (int id = 1; id <= 8; ++id) EXPECT_EQ(replies[id]["error"], kLocked) << replies[id];
  EXPECT_TRUE(std::regex_match(replies[9]["ok"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_TRUE(replies[10].contains("ok")) << replies[10];
}

}  // namespace
