// The start command in process: needs the real secret store for the token.
#include <gtest/gtest.h>

#include "support/discogs_fake.hpp"
#include "support/filters.hpp"
#include "support/test_app.hpp"
#include "support/clock_scope.hpp"
#include "records/search_filters.hpp"

using namespace tovenal_desktop_lib;

namespace {

// Gives each test an app whose Discogs address refuses connections and a token stored for
// "start-user" alone. The destructor body runs before the members are destroyed, so background
// tasks end while the app and the clock they may use still exist.
struct StartScope {
  test_support::ClockScope clock;
  test_support::TestApp t;
  StartScope() {
    // Nothing listens there: a started job fails at its first request.
    t.manage_outside({.discogs_api_url = "http://127.0.0.1:" + std::to_string(test_support::closed_port())});
    auto saved = t.call("save_discogs_token", {{"userId", "start-user"}, {"token", "tok"}});
    EXPECT_TRUE(saved.ok) << saved.text;
  }
  ~StartScope() { shell::wait_for_tasks(*t.state); }
};

TEST(StartDiscogsSearch, AnswersTheIdAndTheJobLeavesTheRegistry) {
  StartScope s;
  // The id is "search-" followed by this wall time in milliseconds, so fixing the clock makes the
  // exact answer predictable.
  s.clock.wall = 1'712'345'678'901;
  auto a = s.t.call("start_discogs_search", {{"filters", test_support::filters_arg()}, {"userId", "start-user"}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, R"("search-1712345678901")");
  // The command answers before the job has ended. Its cancel flag and last event can be checked
  // only after this wait.
  shell::wait_for_tasks(*s.t.state);
  EXPECT_TRUE(s.t.registry->cancel_flags.empty());
  ASSERT_FALSE(s.t.events.empty());
  json last = json::parse(s.t.events.back().second);
  EXPECT_EQ(last["search_id"], "search-1712345678901");
  EXPECT_EQ(last["payload"]["reason"], "error");
  // rfind with position 0 is a prefix test. The rest of the message is the connection error's own
  // text, which is left open.
  EXPECT_EQ(last["payload"]["message"].get<std::string>().rfind("No se pudo conectar con Discogs: ", 0), 0u);
}

TEST(StartDiscogsSearch, FailuresLeaveNothingBehind) {
  StartScope s;
  auto no_token = s.t.call("start_discogs_search", {{"filters", test_support::filters_arg()}, {"userId", "someone-else"}});
  EXPECT_FALSE(no_token.ok);
  EXPECT_EQ(no_token.text, "No hay token local de Discogs. Ve a Settings y guarda un personal access token.");

  // A time before the epoch makes the id impossible to build, although the token is present.
  s.clock.wall = -5;
  auto early = s.t.call("start_discogs_search", {{"filters", test_support::filters_arg()}, {"userId", "start-user"}});
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early.text, "second time provided was later than self");
  // A valid time again, so that the next failure can come only from the broken mutex.
  s.clock.wall = 1'700'000'000'000;

  s.t.registry->cancel_mutex.mark_broken();
  auto broken = s.t.call("start_discogs_search", {{"filters", test_support::filters_arg()}, {"userId", "start-user"}});
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.text, "No se pudo preparar la busqueda");

  // Had one of the three failures started a task, waiting here would let its events show up.
  shell::wait_for_tasks(*s.t.state);
  EXPECT_TRUE(s.t.registry->cancel_flags.empty());
  EXPECT_TRUE(s.t.events.empty());
}

}  // namespace
