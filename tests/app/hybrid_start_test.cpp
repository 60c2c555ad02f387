// The start command of the hybrid search, in a secret store of its own (the catalogue entry is
// one per store): the outer test runs this binary again under a private session bus and
// keyring, and the inner test drives the command in-process and then the whole program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "records/search_filters.hpp"
#include "support/catalog_db.hpp"
#include "support/discogs_fake.hpp"
#include "support/headless.hpp"
#include "support/test_app.hpp"

using namespace tovenal_desktop_lib;

namespace {

// Set to 1 for the inner run. The outer test skips itself when it is present, and the inner test
// skips itself when it is absent.
constexpr const char* kOwnStore = "TOVENAL_HYBRID_OWN_STORE";
constexpr const char* kNoDsn = "No hay DSN local del catalogo. Ve a Settings y configura la conexion a discogs_catalog.";
constexpr const char* kNoToken = "No hay token local de Discogs. Ve a Settings y guarda un personal access token.";

TEST(HybridStartCommand, RunsInAStoreOfItsOwn) {
  TOVENAL_NEED_PG();
  if (std::getenv(kOwnStore)) GTEST_SKIP() << "already inside";
  std::string home = test_support::make_temp_dir("tovenal-hybrid-start");
  auto run = test_support::run_headless(
      {}, {.env = {std::string(kOwnStore) + "=1", "HOME=" + home, "XDG_DATA_HOME=" + home},
           .own_secret_store = true,
           .binary = "/proc/" + std::to_string(getpid()) + "/exe",
           .args = {"--gtest_filter=HybridStartInside.*", "--gtest_brief=1"}});
  std::filesystem::remove_all(home);
  std::string text = run.stderr_text;
  for (const auto& l : run.lines) text += l + "\n";
  EXPECT_EQ(run.status, 0) << text;
  // A zero exit status is not enough: GoogleTest also returns zero when the inner test is skipped
  // or the filter matches nothing. This line of its summary proves that one test ran and passed.
  EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

// Builds the filters in the JSON form the command takes: the years 1990 to 1999, with cap as the
// largest number of results.
json filters(int64_t cap) {
  records::SearchFilters f;
  f.year_start = 1990;
  f.year_end = 1999;
  f.tope_resultados = cap;
  return records::search_filters_to_value(f);
}

// The steps depend on their order. With an empty store the missing catalogue is reported first,
// then with the catalogue saved the missing token, and only with both saved can the later parts
// reach the mutex and the real search.
TEST(HybridStartInside, CatalogueFirstThenTokenThenTheWholeSearch) {
  if (!std::getenv(kOwnStore)) GTEST_SKIP() << "runs only in a store of its own";
  const json args = {{"filters", filters(2)}, {"userId", "u-1"}};
  {
    test_support::TestApp t;
    auto started = t.call("start_hybrid_search", args);
    EXPECT_FALSE(started.ok);
    EXPECT_EQ(started.text, kNoDsn);
    ASSERT_TRUE(t.call("save_catalog_dsn", {{"dsn", test_support::test_dsn()}}).ok);
    started = t.call("start_hybrid_search", args);
    EXPECT_FALSE(started.ok);
    EXPECT_EQ(started.text, kNoToken);
    EXPECT_TRUE(t.registry->cancel_flags.empty());
    ASSERT_TRUE(t.call("save_discogs_token", {{"userId", "u-1"}, {"token", "hybrid-token"}}).ok);

    // A second app reads the same secret store, so it finds both settings and gets as far as the
    // broken mutex. Either missing setting would give a different message.
    test_support::TestApp broken;
    broken.registry->cancel_mutex.mark_broken();
    started = broken.call("start_hybrid_search", args);
    EXPECT_FALSE(started.ok);
    EXPECT_EQ(started.text, "No se pudo preparar la busqueda hibrida");
    EXPECT_TRUE(broken.registry->cancel_flags.empty());
  }

  // Through the line protocol, with the two settings saved above.
  test_support::FakeDiscogs fake(json::object());
  std::string dir = test_support::make_temp_dir("tovenal-hybrid-e2e");
  test_support::HeadlessProgram program({"TOVENAL_DISCOGS_API_URL=" + fake.base(),
                                         "TOVENAL_TEST_PAUSE_LOG=" + dir + "/pauses", "XDG_DATA_HOME=" + dir});
  program.send("start_hybrid_search", args, 1);
  json started = program.reply(1);
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  const std::string id = started["ok"];
  // The id ends in the start time in milliseconds, thirteen digits without a leading zero, such as
  // 1712345678901.
  EXPECT_TRUE(std::regex_match(id, std::regex("hybrid-search-[1-9][0-9]{12}"))) << id;
  program.until_done(id);
  EXPECT_EQ(program.finish(), 0);

  std::vector<std::string> kinds;
  for (const auto& line : program.events) {
    EXPECT_EQ(line["event"], "discogs-search");
    EXPECT_EQ(line["payload"]["search_id"], id);
    kinds.push_back(line["payload"]["event"]);
  }
  // Two items and then done: the cap of 2 ends the search, as the reason in the last event
  // confirms.
  EXPECT_EQ(kinds, (std::vector<std::string>{"status", "status", "item", "status", "item", "status", "done"}));
  // Index 2 is the first "item" in the list above, and its card comes from release 6, the first
  // one requested.
  EXPECT_EQ(program.events[2]["payload"]["payload"]["card"]["title"], "Release 6");
  EXPECT_EQ(records::serialize_json(program.events.back()["payload"]["payload"]),
            R"({"found":2,"processed":2,"reason":"tope_resultados"})");
  std::vector<std::string> paths = fake.paths();
  // The full list of requests, in order: one for each item found, and none after the cap is
  // reached.
  EXPECT_EQ(paths, (std::vector<std::string>{"/releases/6", "/releases/7"}));
  EXPECT_EQ(fake.requests().at(0)["headers"]["authorization"], "Discogs token=hybrid-token");
  std::ifstream pauses(dir + "/pauses");
  std::vector<int64_t> taken;
  for (int64_t ms; pauses >> ms;) taken.push_back(ms);
  // The program writes its pauses in milliseconds to the log named in its environment. There is
  // one of 1050 for each of the two requests.
  EXPECT_EQ(taken, (std::vector<int64_t>{1050, 1050}));
  std::filesystem::remove_all(dir);
}

}  // namespace
