/*
 * Builds the application's toplevel window from its configuration, answers queries about it, and
 * makes the two notices for a failed interface. Sizing takes two passes: make_gtk_window limits
 * the sizes to the work area before a frame exists, then a handler run at the first map repeats
 * this with the real frame and moves the window if needed. That handler reads the configuration
 * through a raw pointer. Queries mostly read live GTK or GDK state, and a few answers come from
 * the configuration.
 */
#include "window/window_widgets_gtk.hpp"

#include <algorithm>
#include <string>

#include "platform/glib_handle.hpp"

namespace tovenal_desktop_lib::shell {

namespace {

// The work area of the monitor the window is on; before it is shown, of the primary monitor.
// Without a monitor, no bound.
GdkRectangle work_area(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkWindow* gdk = gtk_widget_get_window(window);
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
  // A display may have monitors and yet name none of them primary, so the first one stands in.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  // Half of G_MAXINT exceeds real window sizes and leaves headroom in the int sums made with this
  // rectangle.
  GdkRectangle area{0, 0, G_MAXINT / 2, G_MAXINT / 2};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// Only the minimum is flagged, so the zeroed fields of the geometry are ignored. A later call
// replaces the earlier limits, which lets the map handler lower them.
void set_min_size(GtkWindow* w, int width, int height) {
  GdkGeometry limits{};
  limits.min_width = width;
  limits.min_height = height;
  gtk_window_set_geometry_hints(w, nullptr, &limits, GDK_HINT_MIN_SIZE);
}

// Once shown, the frame's size is known: a window whose frame would run off the work area is
// shrunk (its minimum too) and moved so that all of it is on the screen. A larger screen keeps
// the configured sizes.
gboolean fit_frame_to_work_area(GtkWidget* widget, GdkEvent*, gpointer config) {
  const auto& wc = *static_cast<const config::WindowConfig*>(config);
  // Runs once: a later hide and show must not move a window the user has placed. The match is on
  // function and data, so this must be the pointer given when connecting.
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(fit_frame_to_work_area), config);
  GtkWindow* w = GTK_WINDOW(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk) return FALSE;
  GdkRectangle area = work_area(widget), frame;
  gdk_window_get_frame_extents(gdk, &frame);
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  // What the frame adds around the content: a frame of 1010 by 640 around a window of 1000 by 600
  // gives 10 and 40. In a work area of 1366 by 728 the content may then take 1356 by 688.
  const int frame_w = frame.width - gdk_window_get_width(gdk), frame_h = frame.height - gdk_window_get_height(gdk);
  const int fit_w = std::max(1, area.width - frame_w), fit_h = std::max(1, area.height - frame_h);
  // The minimum goes down before the resize, since GTK would not shrink the window below the old
  // one.
  set_min_size(w, std::min(wc.min_width, fit_w), std::min(wc.min_height, fit_h));
  if (width > fit_w || height > fit_h) gtk_window_resize(w, std::min(width, fit_w), std::min(height, fit_h));
  // Computed and not read back, because the resize is a request that may not have taken effect
  // yet.
  const int outer_w = std::min(width, fit_w) + frame_w, outer_h = std::min(height, fit_h) + frame_h;
  // The inner max keeps the upper bound from falling below the lower, which std::clamp requires.
  // With a work area from 0 to 1366 and an outer width of 1010, a frame at 500 moves to 356.
  const int x = std::clamp(frame.x, area.x, std::max(area.x, area.x + area.width - outer_w));
  const int y = std::clamp(frame.y, area.y, std::max(area.y, area.y + area.height - outer_h));
  if (x != frame.x || y != frame.y) gtk_window_move(w, x, y);
  return FALSE;
}

}  // namespace

// The window is returned unshown, so the caller can fill it before showing it.
GtkWidget* make_gtk_window(const config::WindowConfig& wc, const std::string& icon_name,
                           const std::array<uint8_t, 1024>& icon) {
  GtkWindow* w = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w, wc.title.c_str());
  gtk_window_set_role(w, wc.label.c_str());
  // There is no GdkWindow yet, so this takes the monitor chosen for an unshown window; the map
  // handler measures again on the actual one.
  const GdkRectangle area = work_area(GTK_WIDGET(w));
  gtk_window_set_default_size(w, std::min(wc.width, area.width), std::min(wc.height, area.height));
  set_min_size(w, std::min(wc.min_width, area.width), std::min(wc.min_height, area.height));
  // The const_cast only fits the untyped user data; the handler does not write to the
  // configuration.
  g_signal_connect(w, "map-event", G_CALLBACK(fit_frame_to_work_area), const_cast<config::WindowConfig*>(&wc));
  gtk_window_set_resizable(w, wc.resizable);
  gtk_window_set_decorated(w, wc.decorations);
  gtk_window_set_deletable(w, wc.closable);
  gtk_window_set_position(w, wc.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_keep_above(w, wc.always_on_top);
  gtk_window_set_accept_focus(w, TRUE);
  gtk_window_set_focus_on_map(w, wc.focus);
  // Before the window is shown, GTK keeps these two requests and applies them when it is mapped.
  if (wc.maximized) gtk_window_maximize(w);
  if (wc.fullscreen) gtk_window_fullscreen(w);
  // Named, the theme's icon comes at each size the title bar, switcher or dock asks for.
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon_name.c_str())) {
    gtk_window_set_icon_name(w, icon_name.c_str());
  } else {
    // Sixteen rows of 64 bytes use exactly the 1024 bytes of the array. The null destroy function
    // leaves their ownership with the caller.
    platform::GObjectHandle<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4, nullptr, nullptr));
    gtk_window_set_icon(w, pixbuf.get());
  }
  return GTK_WIDGET(w);
}

// Compares the operation with each name in turn and fails with a message naming it when none
// matches. One operation, internal_toggle_maximize, changes the window.
Result<json> window_query(GtkWidget* window, const config::WindowConfig& config, std::string_view op) {
  GtkWindow* w = GTK_WINDOW(window);
  GdkWindow* gdk = gtk_widget_get_window(window);
  // Before the window is realized there is no GdkWindow; the flags are then 0 and the answers
  // based on them are false.
  GdkWindowState flags = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  if (op == "get_all_windows") return json::array({config.label});
  // GTK returns null for a window without a title, which must not be turned into a string.
  if (op == "title") return json(gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
  if (op == "scale_factor") return json(static_cast<double>(gtk_widget_get_scale_factor(window)));
  if (op == "inner_size" || op == "outer_size") {
    int width = 0, height = 0;
    // Without a GdkWindow the frame is unknown, so the outer size falls back to the inner one.
    if (op == "inner_size" || !gdk) gtk_window_get_size(w, &width, &height);
    else {
      GdkRectangle r;
      gdk_window_get_frame_extents(gdk, &r);
      width = r.width;
      height = r.height;
    }
    return json{{"width", width}, {"height", height}};
  }
  if (op == "inner_position" || op == "outer_position") {
    int x = 0, y = 0;
    // The outer position is the frame's corner, the inner one the content's origin; both stay 0, 0
    // until a GdkWindow exists.
    if (op == "outer_position" && gdk) {
      GdkRectangle r;
      gdk_window_get_frame_extents(gdk, &r);
      x = r.x;
      y = r.y;
    } else if (gdk) {
      gdk_window_get_origin(gdk, &x, &y);
    }
    return json{{"x", x}, {"y", y}};
  }
  if (op == "is_fullscreen") return json((flags & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (op == "is_minimized") return json((flags & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (op == "is_maximized") return json(gtk_window_is_maximized(w) != FALSE);
  if (op == "is_focused") return json(gtk_window_is_active(w) != FALSE);
  if (op == "is_decorated") return json(gtk_window_get_decorated(w) != FALSE);
  if (op == "is_resizable") return json(gtk_window_get_resizable(w) != FALSE);
  // GTK 3 windows have no property for these two, so the configured values are returned.
  if (op == "is_maximizable") return json(config.maximizable);
  if (op == "is_minimizable") return json(config.minimizable);
  if (op == "is_closable") return json(gtk_window_get_deletable(w) != FALSE);
  if (op == "is_visible") return json(gtk_widget_get_visible(window) != FALSE);
  if (op == "is_enabled") return json(gtk_widget_is_sensitive(window) != FALSE);
  // Keeping above is a request to the window manager; the state flag tells whether it is in
  // effect.
  if (op == "is_always_on_top") return json((flags & GDK_WINDOW_STATE_ABOVE) != 0);
  if (op == "internal_toggle_maximize") {
    if (gtk_window_get_resizable(w)) {
      if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
      else gtk_window_maximize(w);
    }
    return json(nullptr);
  }
  return fail("shell operation window." + std::string(op) + " is not available in this shell");
}

// The bar has a floating reference until a container takes it. Its label is shown here because
// show_restart_notice shows the bar alone.
GtkWidget* make_restart_notice() {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  GtkWidget* label = gtk_label_new(
      "La interfaz se ha reiniciado tras un fallo del visor web. Las busquedas en curso siguen en marcha; "
      "abre de nuevo su pagina para verlas.");
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  // Closing hides the bar and keeps it alive, so it can be shown again after another restart. The
  // unary plus turns the lambda into the plain function pointer that the cast needs.
  g_signal_connect(bar, "response", G_CALLBACK(+[](GtkInfoBar* b, gint, gpointer) { gtk_widget_hide(GTK_WIDGET(b)); }),
                   nullptr);
  // Shown only when asked: showing the window does not show it.
  gtk_widget_show_all(label);
  gtk_widget_set_no_show_all(bar, TRUE);
  return bar;
}

void show_restart_notice(GtkWidget* notice) {
  if (notice) gtk_widget_show(notice);
}

// Does not block: the dialog is shown without a nested loop and destroys itself on any response,
// or along with its parent window.
void show_interface_lost(GtkWidget* window) {
  if (!window) return;
  GtkWidget* d = gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                        GTK_BUTTONS_CLOSE, "%s",
                                        "La interfaz no se pudo volver a mostrar tras un fallo del visor web. "
                                        "Cierra Tovenal y vuelve a abrirlo; las busquedas guardadas se conservan.");
  g_signal_connect(d, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(d);
}

}  // namespace tovenal_desktop_lib::shell
