#include "window/zoom_keys_gtk.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace tovenal_desktop_lib::shell {
namespace {

// The levels a browser steps through, so a person lands where they are used to.
constexpr std::array kLevels{0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
constexpr const char* kLevelKey = "tovenal-zoom-level";

// +1 zooms in, -1 out, 0 goes back to 100 %; none for a key that is not a zoom key.
std::optional<int> zoom_step(const GdkEventKey* e) {
  auto mods = e->state & gtk_accelerator_get_default_mod_mask();
  // Shift may be part of typing plus; Alt or Super make it another shortcut.
  if ((mods & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK) return std::nullopt;
  switch (e->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      return 1;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      return -1;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:
      return 0;
    default:
      return std::nullopt;
  }
}

double stepped(double level, int step) {
  if (step == 0) return 1.0;
  if (step > 0) {
    auto next = std::upper_bound(kLevels.begin(), kLevels.end(), level + 1e-6);
    return next == kLevels.end() ? kLevels.back() : *next;
  }
  auto below = std::lower_bound(kLevels.begin(), kLevels.end(), level - 1e-6);
  return below == kLevels.begin() ? kLevels.front() : *(below - 1);
}

// The level the person chose, in whole percent, kept on the view itself: a new web process
// starts its page at WebKit's default again.
double chosen_level(WebKitWebView* view) {
  int percent = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), kLevelKey));
  return percent ? percent / 100.0 : 1.0;
}

void choose_level(WebKitWebView* view, double level) {
  g_object_set_data(G_OBJECT(view), kLevelKey, GINT_TO_POINTER(static_cast<int>(std::lround(level * 100))));
  webkit_web_view_set_zoom_level(view, level);
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* e, gpointer) {
  auto step = zoom_step(e);
  if (!step) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  choose_level(view, stepped(chosen_level(view), *step));
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  double level = chosen_level(view);
  if (event == WEBKIT_LOAD_COMMITTED && std::abs(webkit_web_view_get_zoom_level(view) - level) > 1e-6)
    webkit_web_view_set_zoom_level(view, level);
}

}  // namespace

void connect_zoom_keys(WebKitWebView* view) {
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace tovenal_desktop_lib::shell
