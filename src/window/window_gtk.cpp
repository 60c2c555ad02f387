// The window front end: GTK 3 and WebKitGTK 4.1, all of it in this folder. The window "main"
// shows the embedded interface from our own scheme; command calls come through a script
// message handler that only our isolated bridge world can see, replies and events go back on
// the GTK main thread.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "config/app_config.hpp"
#include "platform/end_signals.hpp"
#include "platform/folders.hpp"
#include "platform/glib_handle.hpp"
#include "shell/app.hpp"
#include "shell/opener.hpp"
#include "window/asset_scheme_gtk.hpp"
#include "window/bridge_scripts.hpp"
#include "window/event_delivery_gtk.hpp"
#include "window/glib_owned.hpp"
#include "window/own_page_gtk.hpp"
#include "window/reply_delivery_gtk.hpp"
#include "window/shell_ops.hpp"
#include "window/view_policies_gtk.hpp"
#include "window/window.hpp"
#include "window/window_widgets_gtk.hpp"

namespace tovenal_desktop_lib::shell {
namespace {

using platform::GCharHandle;
using platform::GHandle;
using platform::GObjectHandle;

constexpr const char* kHandler = "tovenal";

bool& automation_slot() {
  static bool allowed = false;
  return allowed;
}

// Made once by run_window. With a window it is held by the front end's operations to the end of
// the process, so the signal handlers and the calls put on the main loop take it by address.
struct WindowState {
  AppHandle app;
  const config::WindowConfig* config = nullptr;
  // GTK owns the window and, inside it, the view; both are null once the window is destroyed.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // References of the state's own, kept to the end of the process like the state itself.
  WebKitUserContentManager* content = nullptr;
  WebKitWebContext* web_context = nullptr;
  std::optional<std::string> setup_error;
  bool trace_startup = false;
  bool painted = false;
  std::mutex title_mutex;
  std::string title;
  EventDelivery delivery;
  ReplyDelivery replies;
  // Restarts of the interface after its web process died, and when the last ones happened.
  GtkWidget* restart_notice = nullptr;
  std::vector<gint64> restarts;
  bool reloading = false;
};

// The window that runs, for the test hook that ends its web process.
std::weak_ptr<WindowState>& running_window() {
  static std::weak_ptr<WindowState> w;
  return w;
}

constexpr size_t kRestartsPerMinute = 3;

std::string interface_address(const WindowState& st) { return std::string(kOrigin) + "/" + st.config->url; }

// ---- command calls ----

// The answer goes to the page on the main thread, and the call with it: its last holder is the
// main loop, whichever thread answered. A long answer is made ready before it goes there.
void reply_to_page(WindowState* s, HeldCall call, std::string envelope) {
  run_on_main([s, reply = outgoing_reply(std::move(call), std::move(envelope))]() mutable {
    deliver_reply(s->replies, std::move(reply));
  });
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* s = static_cast<WindowState*>(data);
  auto refuse = [&](const std::string& why) {
    reply_to_page(s, hold_call(value, reply), reply_envelope({}, false, why));
    return TRUE;
  };
  // Only the bridge world of our own top-level page sees the handler; the page must still be ours.
  if (!own_page_shown(s->view)) {
    std::fprintf(stderr, "tovenal: refused a call from a page of another origin\n");
    return refuse("calls are accepted only from the interface of this program");
  }
  if (!jsc_value_is_string(value)) return refuse("malformed call");
  GCharHandle text(jsc_value_to_string(value));
  auto parsed = records::parse_json_marking_repeated_keys(text ? text.get() : "");
  if (!parsed || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string())
    return refuse("malformed call");
  std::string cmd = (*parsed)["cmd"].get<std::string>();
  json args = parsed->contains("args") ? std::move((*parsed)["args"]) : json::object();

  // The answer comes once, from whichever thread ends the command.
  Reply answer([s, call = hold_call(value, reply)](bool ok, std::string text) mutable {
    reply_to_page(s, std::move(call), reply_envelope({}, ok, text));
  });
  if (cmd.starts_with(kShellOperationPrefix)) {
    call_shell_operation(s->app, std::string_view(cmd).substr(kShellOperationPrefix.size()), s->config->label,
                         config::CallerOrigin::Local, args, answer);
    return TRUE;
  }
  Invoke call;
  call.cmd = std::move(cmd);
  call.payload.value = std::move(args);
  call.reply = answer;
  call.app = s->app;
  dispatch(std::move(call));
  return TRUE;
}

// ---- window state ----

void install_front_end_ops(const std::shared_ptr<WindowState>& st) {
  FrontEndOps ops;
  ops.emit = [st](std::string_view name, const std::string& payload) {
    return deliver_event(st->delivery, name, payload);
  };
  ops.set_window_title = [st](std::string_view label, std::string_view title) {
    if (label != st->config->label) return false;
    {
      std::lock_guard l(st->title_mutex);
      st->title = std::string(title);
    }
    run_on_main([st, t = std::string(title)] {
      if (st->window) gtk_window_set_title(GTK_WINDOW(st->window), t.c_str());
    });
    return true;
  };
  ops.window_title = [st](std::string_view label) {
    std::lock_guard l(st->title_mutex);
    return label == st->config->label ? st->title : std::string();
  };
  ops.window_op = [st](std::string_view label, std::string_view op, const json&) -> Result<json> {
    if (label != st->config->label || !st->window) return fail("no window " + std::string(label));
    return window_query(st->window, *st->config, op);
  };
  st->app.install_front_end(std::move(ops));
}

// ---- the web context ----

void add_bridge_scripts(WindowState& st) {
  auto opener = st.app.state<UrlOpener>();
  const gchar* const own[] = {"tovenal://localhost/*", nullptr};
  std::string isolated = isolated_bridge_script(kHandler, opener && opener->intercept_links);
  std::string page = page_bridge_script();
  using Script = GHandle<WebKitUserScript, webkit_user_script_unref>;
  Script a(webkit_user_script_new_for_world(isolated.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, own, nullptr));
  Script b(webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own, nullptr));
  webkit_user_content_manager_add_script(st.content, a.get());
  webkit_user_content_manager_add_script(st.content, b.get());
}

// The session drives our one view; it never gets a window of its own.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<WindowState*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  GHandle<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), "tovenal");
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

WebKitWebContext* make_web_context(WindowState& st) {
  // The view's storage sits beside the search cache, under the application's own folder.
  std::string base;
  if (auto dir = platform::local_data_dir()) base = *dir + "/" + st.app.context().identifier + "/webview";
  else base = platform::private_temp_dir() + "/webview";
  std::string cache = std::string(g_get_user_cache_dir()) + "/" + st.app.context().identifier + "/webview";
  GObjectHandle<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data.get());
  serve_assets(ctx, st.app.context());
  if (automation_slot()) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), &st);
  }
  return ctx;
}

// ---- the view's life: its loads, the death of its web process, the window's end ----

// The frame after the load is the first one that shows the page.
void on_first_paint(GdkFrameClock*, gpointer) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  std::fprintf(stderr, "tovenal: first paint at %lld ms\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent e, gpointer data) {
  auto* s = static_cast<WindowState*>(data);
  if (e == WEBKIT_LOAD_COMMITTED) forget_earlier_page(s->replies);
  if (e == WEBKIT_LOAD_FINISHED) s->reloading = false;
  if (e != WEBKIT_LOAD_FINISHED || !s->trace_startup || s->painted) return;
  s->painted = true;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(s->window);
  if (!clock) return;
  g_signal_connect(clock, "after-paint", G_CALLBACK(on_first_paint), nullptr);
  gtk_widget_queue_draw(s->window);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* err, gpointer data) {
  auto* s = static_cast<WindowState*>(data);
  std::fprintf(stderr, "tovenal: cannot load %s: %s\n", uri, err ? err->message : "");
  // Only the interface's own page failing after a restart means it is lost.
  if (s->reloading && uri && interface_address(*s) == uri &&
      !g_error_matches(err, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    s->reloading = false;
    show_interface_lost(s->window);
  }
  return FALSE;
}

// The page died with its web process: the searches run on in the host, so the interface is
// loaded again and can list them; only when it keeps dying is the person told to restart.
void on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* s = static_cast<WindowState*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                    ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                          : "was ended";
  gint64 now = g_get_monotonic_time();
  std::erase_if(s->restarts, [&](gint64 t) { return now - t > 60 * G_USEC_PER_SEC; });
  if (s->restarts.size() >= kRestartsPerMinute) {
    std::fprintf(stderr, "tovenal: the web process ended (%s) again; the interface is not loaded again\n", why);
    show_interface_lost(s->window);
    return;
  }
  s->restarts.push_back(now);
  std::fprintf(stderr, "tovenal: the web process ended (%s); the interface is loaded again\n", why);
  s->reloading = true;
  webkit_web_view_load_uri(view, interface_address(*s).c_str());
  show_restart_notice(s->restart_notice);
}

// A session's "close window" ends the program the way the window manager's close does.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* s = static_cast<WindowState*>(data);
  if (s->window) gtk_widget_destroy(s->window);
}

// SIGTERM or SIGINT: the window closes as the window manager's close would close it.
gboolean on_end_signal(gint, GIOCondition, gpointer data) {
  auto* s = static_cast<WindowState*>(data);
  if (s->window) gtk_widget_destroy(s->window);
  return G_SOURCE_REMOVE;
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* s = static_cast<WindowState*>(data);
  s->window = nullptr;
  s->view = nullptr;
  s->restart_notice = nullptr;
  end_delivery(s->delivery);
  end_replies(s->replies);
  gtk_main_quit();
}

// ---- building the window ----

WebKitWebView* make_view(WindowState& st) {
  WebKitWebContext* ctx = make_web_context(st);
  st.content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(st.content, kHandler, kBridgeWorld);
  g_signal_connect(st.content, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   G_CALLBACK(on_script_message), &st);

  GObjectHandle<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  // The interface is flat and drawn on the CPU in a fraction of what compositing costs: every
  // change composites the whole window anew, and where GL is done in software (no GPU, a
  // virtual machine, a remote display) that took several cores and some 250 MiB of textures
  // while results streamed in.
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
#endif
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager",
                                            st.content, "settings", settings.get(), "is-controlled-by-automation",
                                            automation_slot() ? TRUE : FALSE, nullptr));
  // The view does not hold its context; ours lives as long as the process.
  st.web_context = ctx;
  return view;
}

void build_window(WindowState& st) {
  st.window = make_gtk_window(*st.config, st.app.context().identifier, st.app.context().default_icon);
  st.title = st.config->title;
  st.view = st.delivery.view = st.replies.view = make_view(st);
  st.replies.events = &st.delivery;
  connect_view_policies(st.view);
  g_signal_connect(st.view, "load-changed", G_CALLBACK(on_load_changed), &st);
  g_signal_connect(st.view, "web-process-terminated", G_CALLBACK(on_web_process_ended), &st);
  g_signal_connect(st.view, "load-failed", G_CALLBACK(on_load_failed), &st);
  if (automation_slot()) g_signal_connect(st.view, "close", G_CALLBACK(on_view_close), &st);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  st.restart_notice = make_restart_notice();
  gtk_box_pack_start(GTK_BOX(box), st.restart_notice, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(st.view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(st.window), box);
  g_signal_connect(st.window, "destroy", G_CALLBACK(on_window_destroyed), &st);
  if (st.config->visible) gtk_widget_show_all(st.window);
}

void start_when_ready(WindowState& st, Builder& builder) {
  // The setup hook runs before the page loads, so no command can arrive ahead of it.
  if (auto r = start_application(st.app, builder); !r) {
    st.setup_error = r.error();
    if (st.window) gtk_widget_destroy(st.window);
    return;
  }
  if (!st.view) return;
  add_bridge_scripts(st);
  webkit_web_view_load_uri(st.view, interface_address(st).c_str());
}

}  // namespace

void allow_window_automation() { automation_slot() = true; }

void take_toolkit_options(int* argc, char*** argv) { gtk_parse_args(argc, argv); }

void end_web_process_for_tests() {
  auto st = running_window().lock();
  if (!st) return;
  run_on_main([st] {
    if (st->view) webkit_web_view_terminate_web_process(st->view);
  });
}

Result<int> run_window(AppHandle app, Builder& builder) {
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display for the window");
  mark_main_thread();
  const config::WindowConfig* main_config = nullptr;
  for (const auto& wc : app.context().windows)
    if (wc.label == "main" && wc.create) main_config = &wc;

  auto st = std::make_shared<WindowState>();
  st->app = app;
  st->config = main_config;
  st->trace_startup = std::getenv("TOVENAL_TRACE_STARTUP") != nullptr;
  running_window() = st;
  if (!main_config) {
    // Without a window there is nothing to serve; the setup hook still runs once.
    start_when_ready(*st, builder);
  } else {
    install_front_end_ops(st);
    build_window(*st);
    // Runs inside the loop, which is still running when it does: `builder` is still there.
    call_when_idle([s = st.get(), &builder] { start_when_ready(*s, builder); }, G_PRIORITY_DEFAULT_IDLE);
    if (int stop = platform::end_signal_fd(); stop >= 0) g_unix_fd_add(stop, G_IO_IN, on_end_signal, st.get());
    gtk_main();
    // The window leaves the screen now, not once the end's wait is over.
    if (GdkDisplay* d = gdk_display_get_default()) gdk_display_flush(d);
  }
  end_application(app);
  // The front end's operations stay: a job still running may call them, and their work then
  // waits on a loop that no longer runs.
  if (st->setup_error) return fail(*st->setup_error);
  return 0;
}

}  // namespace tovenal_desktop_lib::shell
