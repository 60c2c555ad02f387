// How a run ends when a task does not: the end's wait runs out, the task is named on standard
// error, and the process ends without tearing down what the task still uses; what it answered
// before stays answered and stored.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/headless.hpp"

using namespace tovenal_desktop_lib;
using test_support::HeadlessProgram;

namespace {

// A loopback port that takes connections and never says a word: a TLS handshake with it
// waits until the client's own time limit (the update check's 20 s).
struct SilentPort {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  SilentPort() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 8) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port = ntohs(addr.sin_port);
  }
  ~SilentPort() { close(fd); }
  // A connection waits in the queue, never accepted.
  bool reached(int timeout_ms) const {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0;
  }
};

std::vector<std::string> env_for(const std::string& dir, const SilentPort& silent) {
  return {"HOME=" + dir, "XDG_DATA_HOME=" + dir + "/data",
          "TOVENAL_UPDATER_ENDPOINTS=https://127.0.0.1:" + std::to_string(silent.port) + "/latest.json"};
}

std::string stored_seller(const std::string& db_path) {
  sqlite3* db = nullptr;
  std::string seller = "<none>";
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT seller_username FROM seller_refresh_jobs", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      seller = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(db);
  return seller;
}

TEST(EndOfRun, ATaskThatOutlivesTheWaitIsNamedAndNothingAnsweredIsLost) {
  const std::string dir = test_support::make_temp_dir("tovenal-end");
  SilentPort silent;
  ASSERT_NE(silent.port, 0);
  {
    HeadlessProgram p({.env = env_for(dir, silent), .binary = TOVENAL_END_PROBE, .args = {}});
    p.send("begin_or_resume_seller_refresh", {{"userId", "u"}, {"sellerUsername", "shop"}, {"startedAt", "t"}}, 1);
    ASSERT_TRUE(p.reply(1).contains("ok"));
    // The update check is no search: the end's cancel does not reach it, and it is held.
    p.send("check_app_update", json::object(), 2);
    ASSERT_TRUE(silent.reached(10'000));
    p.close_input();
    ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
    // Long before the check's own time limit.
    EXPECT_EQ(p.finish(8'000), 0) << p.stderr_text();
    const std::string err = p.stderr_text();
    EXPECT_NE(err.find("check_app_update still runs 300 ms after the end began"), std::string::npos) << err;
    EXPECT_EQ(err.find("static destructors ran"), std::string::npos) << err;
    for (const auto& line : p.lines) EXPECT_EQ(line.find("\"id\":2"), std::string::npos) << line;
  }
  // The cache was closed in order: its file alone, with the answered write in it.
  const std::string folder = dir + "/data/com.tovenal.desktop";
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind("search_cache.db", 0) == 0) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"search_cache.db"});
  EXPECT_EQ(stored_seller(folder + "/search_cache.db"), "shop");
  std::filesystem::remove_all(dir);
}

// What the absence above stands for: a run whose tasks all end returns from main, and its
// static destructors run as usual.
TEST(EndOfRun, ARunWhoseTasksEndEndsAsUsual) {
  const std::string dir = test_support::make_temp_dir("tovenal-end");
  SilentPort silent;
  HeadlessProgram p({.env = env_for(dir, silent), .binary = TOVENAL_END_PROBE, .args = {}});
  p.send("cancel_discogs_search", {{"searchId", "x"}}, 1);
  ASSERT_TRUE(p.reply(1).contains("ok"));
  EXPECT_EQ(p.finish(8'000), 0) << p.stderr_text();
  EXPECT_NE(p.stderr_text().find("static destructors ran"), std::string::npos) << p.stderr_text();
  std::filesystem::remove_all(dir);
}

}  // namespace
