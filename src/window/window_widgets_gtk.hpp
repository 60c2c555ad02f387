#pragma once
// GTK pieces of the window that need no web view: the window as configured, the answers to the
// window queries of the interface, and the notices the program itself shows over or instead of
// the interface.
#include <gtk/gtk.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/app_config.hpp"
#include "records/json.hpp"

namespace tovenal_desktop_lib::shell {

// A toplevel window as `config` sets it. Its icon is `icon_name` from the icon theme when the
// theme has it (the program is installed), else `icon` (16 by 16 RGBA), which is not copied: it
// must outlive the window, as must `config`. Where the monitor's work area is smaller than
// the configured sizes, the window takes the work area instead, its frame included.
GtkWidget* make_gtk_window(const config::WindowConfig& config, const std::string& icon_name,
                           const std::array<uint8_t, 1024>& icon);

// The window query `op` ("title", "inner_size", "is_maximized", ...) of the window "main".
Result<json> window_query(GtkWidget* window, const config::WindowConfig& config, std::string_view op);

// A bar above the interface, hidden until shown, that says the interface was restarted.
GtkWidget* make_restart_notice();
void show_restart_notice(GtkWidget* notice);
// A message of its own, for when the interface cannot be shown again.
void show_interface_lost(GtkWidget* window);

}  // namespace tovenal_desktop_lib::shell
