/*
 * Values are moved to the heap and handed to GLib with a notify that deletes them. The thread
 * marked once at start decides whether run_on_main calls directly or queues.
 */
#include "window/glib_owned.hpp"

#include <atomic>
#include <thread>

namespace tovenal_desktop_lib::shell {
namespace {

// A default id equals no running thread's, so before marking every caller is queued.
std::atomic<std::thread::id>& main_thread() {
  static std::atomic<std::thread::id> id;
  return id;
}

using Call = std::function<void()>;

}  // namespace

void mark_main_thread() { main_thread() = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread().load(); }

guint call_when_idle(std::function<void()> f, int priority) {
  return g_idle_add_full(
      priority,
      [](gpointer p) -> gboolean {
        (*static_cast<Call*>(p))();
        return G_SOURCE_REMOVE;
      },
      new Call(std::move(f)), [](gpointer p) { delete static_cast<Call*>(p); });
}

void run_on_main(std::function<void()> f) {
  if (on_main_thread()) f();
  else call_when_idle(std::move(f));
}

platform::GHandle<GBytes, g_bytes_unref> bytes_taking(std::string text) {
  // Moved before data() is taken, since a short string keeps its characters inside the object.
  auto* held = new std::string(std::move(text));
  return platform::GHandle<GBytes, g_bytes_unref>(g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held));
}

}  // namespace tovenal_desktop_lib::shell
