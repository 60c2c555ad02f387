/*
 * Builds the table of shell operations that the interface's scripts may use, and answers questions
 * against it. permission_catalogue() turns the static module lists into operation names and
 * default sets; resolve_access_table() expands the default sets of the core modules and the opener
 * into grants for window "main" with local origin. operation_allowed() and opener_url_allowed()
 * then only read that table: in both, a matching deny entry beats an allow entry, and no matching
 * entry means no. glob_match() compares window labels and URLs alike.
 */
#include "config/permissions.hpp"

#include <algorithm>

namespace tovenal_desktop_lib::config {

// Pattern "*ab" on "aab": after the star 'a' matches, then 'b' fails against the second 'a', so
// the star swallows one character and matching resumes at pattern index 1, now with success. The
// whole value must match, and case counts.
bool glob_match(std::string_view p, std::string_view v) {
  // Iterative matching with one backtrack point: enough for '*' only.
  size_t pi = 0, vi = 0, star = std::string_view::npos, mark = 0;
  while (vi < v.size()) {
    if (pi < p.size() && p[pi] == '*') {
      // A later star replaces the earlier one as the backtrack point; going back further could not
      // find a match that this one misses.
      star = pi++;
      mark = vi;
    } else if (pi < p.size() && p[pi] == v[vi]) {
      ++pi;
      ++vi;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      vi = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Pattern text left over after trailing stars found nothing to match: for the value "tel:",
  // "tel:*" fits and "tel:1" does not.
  return pi == p.size();
}

bool LabelPattern::matches(std::string_view label) const { return glob_match(text, label); }

// The pointer leads into this catalogue's own vector: it holds while the catalogue lives and its
// modules do not change.
const PermissionModule* PermissionCatalogue::module(std::string_view name) const {
  for (const auto& m : modules)
    if (m.name == name) return &m;
  return nullptr;
}

namespace {

struct ModuleData {
  const char* name;
  std::vector<const char*> granted;   // the module's default set
  std::vector<const char*> withheld;  // known operations outside the default set
};

// Built on the first call and then shared, so callers may keep references into it.
const std::vector<ModuleData>& module_data() {
  static const std::vector<ModuleData> data = {
      {"app",
       {"version", "name", "identifier", "shell_version", "bundle_type", "register_listener", "remove_listener"},
       {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
        "set_app_theme", "set_dock_visibility"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}, {}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}, {}},
      {"menu",
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "text",
        "set_text", "is_enabled", "set_enabled", "set_accelerator", "is_checked", "set_checked", "set_icon"},
       {}},
      {"path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"},
       {}},
      {"resources", {"close"}, {}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"},
       {}},
      {"webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
       {"create_webview", "create_webview_window", "webview_close", "webview_hide", "webview_show",
        "set_webview_position", "set_webview_size", "set_webview_focus", "set_webview_zoom",
        "set_webview_background_color", "set_webview_auto_resize", "reparent", "print", "clear_all_browsing_data"}},
      {"window",
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size", "title",
        "theme", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
        "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top",
        "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position",
        "internal_toggle_maximize"},
       {"create", "show", "hide", "close", "destroy", "center", "set_position", "set_size", "set_min_size",
        "set_max_size", "set_size_constraints", "minimize", "maximize", "unminimize", "unmaximize", "toggle_maximize",
        "set_fullscreen", "set_simple_fullscreen", "set_title", "set_icon", "set_overlay_icon", "set_badge_count",
        "set_badge_label", "set_progress_bar", "set_theme", "set_title_bar_style", "set_decorations", "set_shadow",
        "set_effects", "set_background_color", "set_always_on_top", "set_always_on_bottom", "set_skip_taskbar",
        "set_visible_on_all_workspaces", "set_content_protected", "set_resizable", "set_maximizable",
        "set_minimizable", "set_closable", "set_enabled", "set_focusable", "set_focus", "set_cursor_grab",
        "set_cursor_visible", "set_cursor_position", "set_cursor_icon", "set_ignore_cursor_events",
        "request_user_attention", "start_dragging", "start_resize_dragging"}},
      {"opener", {"open_url", "reveal_item_in_dir"}, {"open_path"}},
      {"updater", {}, {"check", "download", "install", "download_and_install"}},
  };
  return data;
}

// The modules whose default sets make up the core's default set.
constexpr std::string_view kCoreModules[] = {"app",       "event",   "image",  "menu",  "path",
                                             "resources", "tray",    "webview", "window"};

// "set_app_theme" becomes "allow-set-app-theme". The default sets and the check in
// resolve_access_table() both use this function, so their names agree.
std::string permission_name(std::string_view op) {
  std::string s = "allow-";
  for (char c : op) s += c == '_' ? '-' : c;
  return s;
}

}  // namespace

PermissionCatalogue permission_catalogue() {
  PermissionCatalogue c;
  for (const auto& d : module_data()) {
    PermissionModule m;
    m.name = d.name;
    // Granted and withheld operations both become known, such as "window.title" and "window.show",
    // but only the granted ones enter the default set below.
    for (auto list : {&d.granted, &d.withheld})
      for (const char* op : *list) m.operations.push_back(std::string(d.name) + "." + op);
    for (const char* op : d.granted) m.default_set.push_back(permission_name(op));
    if (m.name == "opener") {
      // No operation maps to this name, so it opens none by itself; it goes with the URL patterns
      // that resolve_access_table() copies into the opener's global scope.
      m.default_set.push_back("allow-default-urls");
      for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"})
        m.default_scope_allow.push_back(json{{"url", url}});
    }
    c.modules.push_back(std::move(m));
  }
  return c;
}

AccessTable resolve_access_table(const PermissionCatalogue& catalogue) {
  AccessTable t;
  const Grant grant{{LabelPattern{"main"}}, {}, CallerOrigin::Local, std::nullopt};
  auto open_default_set = [&](const PermissionModule& m) {
    for (const auto& op : m.operations) {
      // Drops the module name and its dot: for "window.title" the cut is at 6 + 1 = 7, which
      // leaves "title". Operation names must therefore begin with their module's name and one
      // separator.
      std::string_view bare = std::string_view(op).substr(m.name.size() + 1);
      const auto& set = m.default_set;
      if (std::find(set.begin(), set.end(), permission_name(bare)) != set.end()) t.allowed[op].push_back(grant);
    }
  };
  // The updater is neither a core module nor handled below, so its operations get no grant.
  for (auto name : kCoreModules)
    if (const auto* m = catalogue.module(name)) open_default_set(*m);
  if (const auto* opener = catalogue.module("opener")) {
    open_default_set(*opener);
    t.global_scopes["opener"].allow = opener->default_scope_allow;
  }
  return t;
}

bool operation_allowed(const AccessTable& t, std::string_view operation, std::string_view label, CallerOrigin origin) {
  auto applies = [&](const Grant& g) {
    if (g.origin != origin) return false;
    return std::any_of(g.windows.begin(), g.windows.end(), [&](const LabelPattern& p) { return p.matches(label); });
  };
  std::string key(operation);
  if (auto it = t.denied.find(key); it != t.denied.end())
    if (std::any_of(it->second.begin(), it->second.end(), applies)) return false;
  auto it = t.allowed.find(key);
  return it != t.allowed.end() && std::any_of(it->second.begin(), it->second.end(), applies);
}

bool opener_url_allowed(const AccessTable& t, std::string_view url) {
  auto it = t.global_scopes.find("opener");
  if (it == t.global_scopes.end()) return false;
  auto matches = [&](const json& v) {
    // The shape is checked before the text is read, so an entry without a string "url" matches
    // nothing.
    return v.is_object() && v.contains("url") && v["url"].is_string() && glob_match(v["url"].get<std::string>(), url);
  };
  const Scope& s = it->second;
  if (std::any_of(s.deny.begin(), s.deny.end(), matches)) return false;
  // With the default patterns "mailto:a" passes through "mailto:*", while "ftp:a" fits none of the
  // four.
  return std::any_of(s.allow.begin(), s.allow.end(), matches);
}

}  // namespace tovenal_desktop_lib::config
