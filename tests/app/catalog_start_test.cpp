// The start command of the catalogue search, in a secret store of its own: the outer test runs
// this binary again under a private session bus and keyring, where the inner tests may save
// and delete the catalogue entry without touching the shared test session's one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <regex>

#include "support/catalog_db.hpp"
#include "support/headless.hpp"
#include "support/test_app.hpp"
#include "support/clock_scope.hpp"
#include "records/search_filters.hpp"

using namespace tovenal_desktop_lib;

namespace {

// Both tests look only at whether this variable is set: it makes the outer test skip inside the
// child run and the inner test skip in an ordinary run.
constexpr const char* kOwnStore = "TOVENAL_CATALOG_OWN_STORE";
constexpr const char* kNoDsn = "No hay DSN local del catalogo. Ve a Settings y configura la conexion a discogs_catalog.";

TEST(CatalogStartCommand, RunsInAStoreOfItsOwn) {
  TOVENAL_NEED_PG();
  if (std::getenv(kOwnStore)) GTEST_SKIP() << "already inside";
  std::string home = test_support::make_temp_dir("tovenal-catalog-start");
  // The path carries this process's own pid, because "/proc/self/exe" would name whichever process
  // opened it. HOME and XDG_DATA_HOME both point at the throwaway directory.
  auto run = test_support::run_headless(
      {}, {.env = {std::string(kOwnStore) + "=1", "HOME=" + home, "XDG_DATA_HOME=" + home},
           .own_secret_store = true,
           .binary = "/proc/" + std::to_string(getpid()) + "/exe",
           .args = {"--gtest_filter=CatalogStartInside.*", "--gtest_brief=1"}});
  std::filesystem::remove_all(home);
  std::string text = run.stderr_text;
  for (const auto& l : run.lines) text += l + "\n";
  EXPECT_EQ(run.status, 0) << text;
  // Status 0 alone proves little, since a run whose only test was skipped also exits with 0. A
  // skipped test is not counted as passed, so this line shows that the inner test really ran.
  EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

json args() {
  records::SearchFilters f;
  f.year_start = 1990;
  f.year_end = 1999;
  return {{"filters", records::search_filters_to_value(f)}, {"userId", "u-1"}};
}

// Each step removes one obstacle, so the error text shows which check the command reached. Every
// refused start must also leave the registry without an entry.
TEST(CatalogStartInside, CredentialThenClockThenRegistryThenJob) {
  if (!std::getenv(kOwnStore)) GTEST_SKIP() << "runs only in a store of its own";
  test_support::TestApp t;
  auto started = t.call("start_catalog_search", args());
  EXPECT_FALSE(started.ok);
  EXPECT_EQ(started.text, kNoDsn);
  EXPECT_TRUE(t.registry->cancel_flags.empty());

  ASSERT_TRUE(t.call("save_catalog_dsn", {{"dsn", test_support::test_dsn()}}).ok);

  {
    test_support::ClockScope clock;
    auto set_wall = [&](int64_t ms) {
      std::lock_guard l(clock.m);
      clock.wall = ms;
    };
    // One millisecond before the epoch: the stored DSN now gets past the first check, and the
    // command fails on the time instead.
    set_wall(-1);
    started = t.call("start_catalog_search", args());
    EXPECT_FALSE(started.ok);
    EXPECT_EQ(started.text, "second time provided was later than self");
    EXPECT_TRUE(t.registry->cancel_flags.empty());

    set_wall(1'700'000'000'123);
    {
      // A second app takes the broken mutex, so the registry of t stays usable for the successful
      // start below.
      test_support::TestApp broken;
      broken.registry->cancel_mutex.mark_broken();
      started = broken.call("start_catalog_search", args());
      EXPECT_FALSE(started.ok);
      EXPECT_EQ(started.text, "No se pudo preparar la busqueda del catalogo");
      EXPECT_TRUE(broken.registry->cancel_flags.empty());
    }

    // The job's end is the "done" event; the registry entry goes right after it.
    auto done = std::make_shared<std::promise<void>>();
    // The hook is set before the start, so the event cannot be missed. The callback shares
    // ownership of the promise, and it relies on a single "done", as a second set_value would
    // throw.
    t.state->ops.emit = [done](std::string_view, const std::string& text) {
      if (text.find("\"event\":\"done\"") != std::string::npos) done->set_value();
      return true;
    };
    started = t.call("start_catalog_search", args());
    ASSERT_TRUE(started.ok) << started.text;
    EXPECT_EQ(started.text, "\"catalog-search-1700000000123\"");
    done->get_future().wait();
    // Waiting for the event alone would race with the removal of the registry entry, which follows
    // it.
    shell::wait_for_tasks(*t.state);
    EXPECT_TRUE(t.registry->cancel_flags.empty());
  }
  EXPECT_TRUE(t.call("delete_catalog_dsn", json::object()).ok);
}

}  // namespace
