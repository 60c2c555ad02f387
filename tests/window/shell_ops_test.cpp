/*
 * Drives shell operations through the real call path and checks the reply and the side effects.
 * Each test builds its own Harness, which starts an application whose URL launcher, event sink and
 * window operations are replaced by lambdas that record or give fixed answers. A call then goes
 * through the granting rules for its window label and caller origin, and comes back as a success
 * flag plus text.
 */
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "shell/opener.hpp"
#include "window/shell_ops.hpp"

using namespace tovenal_desktop_lib;
using config::CallerOrigin;

namespace {

// answered separates a refusal (true, ok false) from a reply that never came, which leaves the
// defaults in place.
struct Answer {
  bool answered = false, ok = false;
  std::string text;
};

struct Harness {
  std::vector<std::string> launched;
  std::vector<std::pair<std::string, std::string>> emitted;
  shell::AppHandle app;

  // The lambdas capture this, so a Harness must stay at its address while app can still call them;
  // copying or moving one would leave them recording into the old object.
  explicit Harness(bool with_opener = true) {
    shell::Builder b;
    if (with_opener)
      b.plugin(shell::url_opener_plugin(true, [this](const std::string& url) -> Result<void> {
        launched.push_back(url);
        return {};
      }));
    auto ctx = config::build_app_context({});
    app = shell::AppHandle(shell::make_app_state(b, std::make_shared<const config::AppContext>(std::move(*ctx))));
    app.install_front_end({
        .emit =
            [this](std::string_view name, const std::string& payload) {
              emitted.emplace_back(name, payload);
              return true;
            },
        .window_op = [](std::string_view, std::string_view op, const json&) -> Result<json> {
          if (op == "is_maximized") return json(false);
          return fail("no " + std::string(op));
        },
    });
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(shell::start_application(app, b));
  }

  Answer call(std::string_view op, json args = json::object(), std::string_view label = "main",
              CallerOrigin origin = CallerOrigin::Local) {
    // Shared with the reply callback so that a reply arriving after this function returns still
    // writes to live memory. The caller gets a copy, so such a late reply shows up as answered ==
    // false.
    auto a = std::make_shared<Answer>();
    shell::Reply reply([a](bool ok, std::string text) { *a = {true, ok, std::move(text)}; });
    shell::call_shell_operation(app, op, label, origin, args, reply);
    return *a;
  }
};

}  // namespace

// Successful text is serialised JSON: strings keep their quotes, and the json(false) from the
// window_op lambda arrives as false.
TEST(ShellOperations, GrantedOperationsAreServedOthersRefusedWithTheirName) {
  Harness h;
  struct Case {
    std::string_view op;
    bool ok;
    std::string text;
  } cases[] = {
      {"app.version", true, "\"0.1.16\""},
      {"app.name", true, "\"Tovenal\""},
      {"app.identifier", true, "\"com.tovenal.desktop\""},
      {"window.is_maximized", true, "false"},
      {"window.set_title", false, "shell operation window.set_title is not allowed on window main"},
      {"updater.check", false, "shell operation updater.check is not allowed on window main"},
      {"opener.open_path", false, "shell operation opener.open_path is not allowed on window main"},
      {"menu.new", false, "shell operation menu.new is not available in this shell"},
  };
  for (const auto& c : cases) {
    Answer a = h.call(c.op);
    // Stops at the first unanswered operation, as ok and text would only hold defaults.
    ASSERT_TRUE(a.answered) << c.op;
    EXPECT_EQ(a.ok, c.ok) << c.op;
    EXPECT_EQ(a.text, c.text) << c.op;
  }
}

TEST(ShellOperations, AnotherWindowOrARemoteCallerGetsNothing) {
  Harness h;
  Answer other = h.call("app.version", json::object(), "settings");
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.text, "shell operation app.version is not allowed on window settings");
  EXPECT_FALSE(h.call("app.version", json::object(), "main", CallerOrigin::Remote).ok);
  EXPECT_FALSE(h.call("opener.open_url", {{"url", "https://example.org/"}}, "main", CallerOrigin::Remote).ok);
  // Shows that the remote open_url was refused before reaching the launcher, not merely reported
  // as failed.
  EXPECT_TRUE(h.launched.empty());
}

TEST(ShellOperations, TheOpenerLaunchesOnlyAllowedAddresses) {
  Harness h;
  for (const char* url : {"mailto:a@example.org", "tel:+3400", "http://example.org/", "https://example.org/x"})
    EXPECT_TRUE(h.call("opener.open_url", {{"url", url}}).ok) << url;
  for (const char* url : {"file:///etc/passwd", "ftp://example.org/", "javascript:alert(1)", "data:,x", ""})
    EXPECT_FALSE(h.call("opener.open_url", {{"url", url}}).ok) << url;
  EXPECT_FALSE(h.call("opener.open_url", {{"url", 5}}).ok);
  // Compares the whole list, so a refused address that was launched anyway, a duplicate or a
  // changed order fails here.
  EXPECT_EQ(h.launched,
            (std::vector<std::string>{"mailto:a@example.org", "tel:+3400", "http://example.org/", "https://example.org/x"}));
}

TEST(ShellOperations, WithoutTheOpenerPlugInNothingOpens) {
  Harness h(false);
  Answer a = h.call("opener.open_url", {{"url", "https://example.org/"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "the URL opener is not available");
}

TEST(ShellOperations, EventsEmittedByThePageReachTheFrontEnd) {
  Harness h;
  EXPECT_TRUE(h.call("event.emit", {{"event", "ui-ready"}, {"payload", {{"a", 1}}}}).ok);
  EXPECT_FALSE(h.call("event.emit", {{"payload", 1}}).ok);
  // The call without an event name must emit nothing, leaving only the first event.
  ASSERT_EQ(h.emitted.size(), 1u);
  EXPECT_EQ(h.emitted[0], (std::pair<std::string, std::string>{"ui-ready", "{\"a\":1}"}));
}
