/*
 * Checks the permission catalogue through the table resolved from it: which operations the window
 * main may call, that other labels and the remote origin are refused, and which URLs the opener
 * takes. The first tests put single questions to the table through operation_allowed and
 * opener_url_allowed. A census then pins its exact contents, so a grant added or dropped by
 * accident shows up as a changed count. The last test builds the application context and looks for
 * the same table there.
 */
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "config/permissions.hpp"

using namespace tovenal_desktop_lib::config;
using tovenal_desktop_lib::json;

namespace {
// Resolved on the first call and kept for the whole run, so the tests share one table and must
// only read it.
const AccessTable& table() {
  static const AccessTable t = resolve_access_table(permission_catalogue());
  return t;
}
}  // namespace

// The last two cases are names outside the catalogue: an unknown operation and a bare "window."
// prefix must both come back as refused, so a module name alone grants nothing.
TEST(Permissions, TheWindowMainMayReadStateButNotChangeIt) {
  struct Case {
    const char* op;
    bool allowed;
  } cases[] = {
      {"window.is_maximized", true},       {"window.inner_size", true},
      {"window.title", true},              {"window.internal_toggle_maximize", true},
      {"window.set_title", false},         {"window.toggle_maximize", false},
      {"window.set_size", false},          {"window.set_min_size", false},
      {"window.close", false},             {"webview.internal_toggle_devtools", true},
      {"webview.webview_size", true},      {"webview.create_webview_window", false},
      {"webview.print", false},            {"event.listen", true},
      {"event.emit", true},                {"event.emit_to", true},
      {"app.version", true},               {"app.name", true},
      {"app.set_app_theme", false},        {"app.default_window_icon", false},
      {"menu.new", true},                  {"tray.set_tooltip", true},
      {"path.join", true},                 {"image.from_path", true},
      {"resources.close", true},           {"opener.open_url", true},
      {"opener.reveal_item_in_dir", true}, {"opener.open_path", false},
      {"updater.check", false},            {"updater.download_and_install", false},
      {"no.such_operation", false},        {"window.", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(operation_allowed(table(), c.op, "main", CallerOrigin::Local), c.allowed) << c.op;
}

TEST(Permissions, NothingIsGrantedToAnotherWindowOrARemoteOrigin) {
  // Walks the granted operations themselves, so an empty table would pass here unnoticed; the
  // census test below guards against that by pinning the counts.
  for (const auto& [op, grants] : table().allowed) {
    EXPECT_TRUE(operation_allowed(table(), op, "main", CallerOrigin::Local)) << op;
    // Near misses of "main": other case, a longer name, an empty label, and "mai*", which must be
    // taken as a plain label and not as a pattern.
    for (const char* label : {"Main", "main2", "other", "", "mai*"})
      EXPECT_FALSE(operation_allowed(table(), op, label, CallerOrigin::Local)) << op << " " << label;
    EXPECT_FALSE(operation_allowed(table(), op, "main", CallerOrigin::Remote)) << op;
  }
}

TEST(Permissions, TheTableHoldsTheNinetyGrantedOperationsEachWithOneGrant) {
  std::map<std::string, int> per_module;
  for (const auto& [op, grants] : table().allowed) {
    // Stops the test on a mismatch, because grants[0] is read right below.
    ASSERT_EQ(grants.size(), 1u) << op;
    EXPECT_EQ(grants[0].windows.size(), 1u);
    EXPECT_EQ(grants[0].windows[0].text, "main");
    EXPECT_TRUE(grants[0].webviews.empty());
    // Grants carry no scope of their own; the opener's URL limits sit in the global scope checked
    // further down.
    EXPECT_FALSE(grants[0].scope);
    // Counts by the text before the first dot: "window.set_title" would count under "window".
    ++per_module[op.substr(0, op.find('.'))];
  }
  const std::map<std::string, int> expected = {{"app", 7},  {"event", 4},     {"image", 5}, {"menu", 22},
                                               {"path", 8}, {"resources", 1}, {"tray", 11}, {"webview", 4},
                                               {"window", 26}, {"opener", 2}};
  EXPECT_EQ(per_module, expected);
  EXPECT_TRUE(table().denied.empty());
  EXPECT_TRUE(table().scopes.empty());
  EXPECT_FALSE(table().app_command_permissions);
  ASSERT_EQ(table().global_scopes.size(), 1u);
  const Scope& opener = table().global_scopes.at("opener");
  EXPECT_EQ(opener.allow, (std::vector<json>{{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}},
                                             {{"url", "https://*"}}}));
  EXPECT_TRUE(opener.deny.empty());
}

TEST(Permissions, TheOpenerOpensOnlyItsFourSchemes) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"mailto:someone@example.org", true}, {"tel:+34123456", true},
      {"http://example.org/", true},        {"https://example.org/a?b#c", true},
      {"file:///etc/passwd", false},        {"/etc/passwd", false},
      {"ftp://example.org/", false},        {"javascript:alert(1)", false},
      {"data:text/html,x", false},          {"http:/example.org", false},
      {"https:example.org", false},         {"xhttps://example.org", false},
      {" https://example.org", false},      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_url_allowed(table(), c.url), c.allowed) << c.url;
}

TEST(Permissions, CatalogueHasTheCoreModulesTheOpenerAndTheUpdaterOnly) {
  auto catalogue = permission_catalogue();
  std::vector<std::string> names;
  for (const auto& m : catalogue.modules) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"app", "event", "image", "menu", "path", "resources", "tray", "webview",
                                             "window", "opener", "updater"}));
  // The updater is known to the catalogue but grants nothing by default, which is why
  // updater.check is refused above.
  EXPECT_TRUE(catalogue.module("updater")->default_set.empty());
  EXPECT_EQ(catalogue.module("window")->operations.size(), 76u);  // 26 reads and toggles, 50 changes
}

TEST(Permissions, GlobPatterns) {
  struct Case {
    const char* pattern;
    const char* value;
    bool match;
  } cases[] = {
      {"main", "main", true}, {"main", "mainx", false}, {"*", "", true},         {"a*c", "abbc", true},
      {"a*c", "abcd", false}, {"*b*", "abc", true},     {"http://*", "http://", true}, {"**", "x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.value), c.match) << c.pattern << " " << c.value;
}

TEST(Permissions, TheApplicationContextCarriesTheResolvedTable) {
  auto ctx = build_app_context({});
  ASSERT_TRUE(ctx);
  // The sum of the per-module counts above: 7 + 4 + 5 + 22 + 8 + 1 + 11 + 4 + 26 + 2.
  EXPECT_EQ(ctx->access.allowed.size(), 90u);
  EXPECT_TRUE(operation_allowed(ctx->access, "window.is_maximized", "main", CallerOrigin::Local));
}
