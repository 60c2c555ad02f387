#pragma once
// C++ values handed over to GLib, each freed by the notify GLib calls when it is done with it:
// a call for the main loop, the text behind bytes. No caller writes `new` for GLib's sake.
#include <glib.h>

#include <functional>
#include <string>

#include "platform/glib_handle.hpp"

namespace tovenal_desktop_lib::shell {

// Marks the calling thread as the one that runs the GTK main loop; run_window calls it first.
void mark_main_thread();
bool on_main_thread();

// Runs `f` once from an idle source of the default main context at `priority`. The source owns
// `f` and frees it when it is removed, whether it ran or not. Returns the source's id.
guint call_when_idle(std::function<void()> f, int priority = G_PRIORITY_DEFAULT);

// Runs `f` on the main thread: at once when already there, else from an idle source, so a task
// thread never touches GTK even before the loop runs or after it ended.
void run_on_main(std::function<void()> f);

// Bytes over `text` as it is, not copied; the text goes with the bytes' last reference.
platform::GHandle<GBytes, g_bytes_unref> bytes_taking(std::string text);

}  // namespace tovenal_desktop_lib::shell
