// How a run ends: every request still in flight is cancelled, so the end waits for nothing; a
// task that does not end all the same outlives the end's wait, is named on standard error, and
// the process ends without tearing down what the task still uses, what it answered before
// staying answered and stored; a second signal during that wait ends the process at once.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/headless.hpp"
#include "updates/update_fixture.hpp"

using namespace tovenal_desktop_lib;
using test_support::HeadlessProgram;

namespace {

// A loopback port that takes connections and never says a word: a request to it, or a TLS
// handshake with it, waits until the client's own time limit (20 s) unless cancelled.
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

std::vector<std::string> env_for(const std::string& dir) { return {"HOME=" + dir, "XDG_DATA_HOME=" + dir + "/data"}; }

// The cache's companions (-wal, -shm, -journal) are gone once it was closed in order.
std::vector<std::string> cache_files(const std::string& folder) {
  std::vector<std::string> left;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind("search_cache.db", 0) == 0) left.push_back(e.path().filename());
  return left;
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

TEST(EndOfRun, EveryRequestInFlightIsCancelled) {
  SilentPort silent;
  ASSERT_NE(silent.port, 0);
  const std::string silent_base = "http://127.0.0.1:" + std::to_string(silent.port);
  // A user of its own in the test session's store, removed again at the end.
  const std::string user = "end-held-" + std::to_string(getpid());
  struct Case {
    std::string cmd;
    json args;
  } cases[] = {
      {"fetch_rater_ratings", {{"userId", user}, {"releaseId", 1}, {"usernames", {"ana", "bea", "carla"}}}},
      {"fetch_release_styles", {{"userId", user}, {"releaseId", "1"}}},
      {"check_app_update", json::object()},
  };
  // The update check trusts the test's own CA alone: reading the system's whole bundle, which the
  // handshake does before it can be cancelled, takes seconds in the sanitized build.
  const test_support::TestCa ca;
  for (const auto& c : cases) {
    const std::string dir = test_support::make_temp_dir("tovenal-end");
    {
      std::vector<std::string> env = env_for(dir);
      env.insert(env.end(), {"TOVENAL_DISCOGS_API_URL=" + silent_base,
                             "TOVENAL_UPDATER_ENDPOINTS=https://127.0.0.1:" + std::to_string(silent.port) + "/latest.json",
                             "TOVENAL_CA_FILE=" + ca.cert});
      HeadlessProgram p(env);
      p.send("save_discogs_token", {{"userId", user}, {"token", "tok"}}, 1);
      ASSERT_TRUE(p.reply(1).contains("ok")) << c.cmd;
      p.send(c.cmd, c.args, 2);
      ASSERT_TRUE(silent.reached(10'000)) << c.cmd;
      ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
      // Far sooner than the end's own wait of 10 s.
      EXPECT_EQ(p.finish(5'000), 0) << c.cmd << ": " << p.stderr_text();
      EXPECT_EQ(p.stderr_text().find("still runs"), std::string::npos) << c.cmd << ": " << p.stderr_text();
    }
    // The held connection goes, so the next case waits for a new one.
    while (silent.reached(0)) close(accept(silent.fd, nullptr, nullptr));
    std::filesystem::remove_all(dir);
  }
  auto removed = test_support::run_headless({json{{"id", 1}, {"cmd", "delete_discogs_token"},
                                                  {"args", {{"userId", user}}}}.dump()});
  EXPECT_EQ(removed.status, 0);
}

TEST(EndOfRun, ATaskThatOutlivesTheWaitIsNamedAndNothingAnsweredIsLost) {
  const std::string dir = test_support::make_temp_dir("tovenal-end");
  {
    std::vector<std::string> env = env_for(dir);
    env.push_back("TOVENAL_END_PROBE_HOLD=1");
    HeadlessProgram p({.env = env, .binary = TOVENAL_END_PROBE, .args = {}});
    p.send("begin_or_resume_seller_refresh", {{"userId", "u"}, {"sellerUsername", "shop"}, {"startedAt", "t"}}, 1);
    ASSERT_TRUE(p.reply(1).contains("ok"));
    p.close_input();
    ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
    EXPECT_EQ(p.finish(8'000), 0) << p.stderr_text();
    const std::string err = p.stderr_text();
    EXPECT_NE(err.find("probe_hold still runs 300 ms after the end began"), std::string::npos) << err;
    EXPECT_EQ(err.find("static destructors ran"), std::string::npos) << err;
  }
  // The cache was closed in order: its file alone, with the answered write in it.
  const std::string folder = dir + "/data/com.tovenal.desktop";
  EXPECT_EQ(cache_files(folder), std::vector<std::string>{"search_cache.db"});
  EXPECT_EQ(stored_seller(folder + "/search_cache.db"), "shop");
  std::filesystem::remove_all(dir);
}

// Whoever sends a second signal will not wait for the end in order: the program ends at once,
// by that signal, while the end still waits for the task that holds it.
TEST(EndOfRun, ASecondSignalWhileTheEndWaitsEndsTheProgramAtOnce) {
  for (int sig : {SIGTERM, SIGINT}) {
    const std::string dir = test_support::make_temp_dir("tovenal-end");
    std::vector<std::string> env = env_for(dir);
    env.insert(env.end(), {"TOVENAL_END_PROBE_HOLD=1", "TOVENAL_END_PROBE_WAIT_MS=60000"});
    HeadlessProgram p({.env = env, .binary = TOVENAL_END_PROBE, .args = {}});
    p.send("cancel_discogs_search", {{"searchId", "x"}}, 1);
    ASSERT_TRUE(p.reply(1).contains("ok"));
    ASSERT_EQ(kill(p.pid(), sig), 0);
    // The end is under way and the held task keeps it waiting.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(kill(p.pid(), 0), 0);
    ASSERT_EQ(kill(p.pid(), sig), 0);
    const auto sent = std::chrono::steady_clock::now();
    // -1: ended by a signal (or still running after 5 s, which the time tells apart).
    EXPECT_EQ(p.finish(5'000), -1) << sig;
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(4)) << sig;
    std::filesystem::remove_all(dir);
  }
}

// What the absence above stands for: a run whose tasks all end returns from main, and its
// static destructors run as usual.
TEST(EndOfRun, ARunWhoseTasksEndEndsAsUsual) {
  const std::string dir = test_support::make_temp_dir("tovenal-end");
  HeadlessProgram p({.env = env_for(dir), .binary = TOVENAL_END_PROBE, .args = {}});
  p.send("cancel_discogs_search", {{"searchId", "x"}}, 1);
  ASSERT_TRUE(p.reply(1).contains("ok"));
  EXPECT_EQ(p.finish(8'000), 0) << p.stderr_text();
  EXPECT_NE(p.stderr_text().find("static destructors ran"), std::string::npos) << p.stderr_text();
  std::filesystem::remove_all(dir);
}

}  // namespace
