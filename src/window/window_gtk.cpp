// The window front end: GTK 3 and WebKitGTK 4.1. Every WebKitGTK call of the shell lives in
// this file. The window "main" shows the embedded interface from our own scheme; command calls
// come through a script message handler that only our isolated bridge world can see, replies
// and events go back on the GTK main thread.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "config/app_config.hpp"
#include "config/serve.hpp"
#include "platform/folders.hpp"
#include "platform/glib_handle.hpp"
#include "shell/app.hpp"
#include "shell/line_queue.hpp"
#include "shell/opener.hpp"
#include "window/bridge_scripts.hpp"
#include "window/event_pieces.hpp"
#include "window/shell_ops.hpp"
#include "window/window.hpp"
#include "window/window_widgets_gtk.hpp"

namespace tovenal_desktop_lib::shell {
namespace {

using platform::GCharHandle;
using platform::GErrorHandle;
using platform::GHandle;
using platform::GObjectHandle;

constexpr const char* kScheme = "tovenal";
constexpr std::string_view kOrigin = "tovenal://localhost";
constexpr const char* kBridgeWorld = "tovenal-bridge";
constexpr const char* kHandler = "tovenal";

bool& automation_slot() {
  static bool allowed = false;
  return allowed;
}

struct WindowState {
  AppHandle app;
  std::thread::id main_thread;
  const config::WindowConfig* config = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitWebContext* web_context = nullptr;
  JSCContext* js = nullptr;  // makes the reply values handed back to WebKit
  std::optional<std::string> setup_error;
  bool trace_startup = false;
  bool painted = false;
  std::mutex title_mutex;
  std::string title;
  // Events on their way to the page, gathered by the emitting threads. Delivery state below
  // is the main thread's.
  LineQueue events{{.max_bytes = size_t(2) << 20}, '\n'};
  std::string taken;  // taken from the queue, handed on from `taken_at` in pieces
  size_t taken_at = 0;
  guint delivery_source = 0;
  int evaluations = 0;  // pieces the page has not finished yet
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

// Runs `f` on the GTK main thread: at once when already there, else from an idle source, so a
// task thread never touches GTK even before the loop runs or after it ended.
void on_main(const std::shared_ptr<WindowState>& st, std::function<void()> f) {
  if (std::this_thread::get_id() == st->main_thread) {
    f();
    return;
  }
  auto* job = new std::function<void()>(std::move(f));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

bool is_own_url(std::string_view uri) {
  return uri == kOrigin || (uri.starts_with(kOrigin) && uri.size() > kOrigin.size() && uri[kOrigin.size()] == '/');
}

bool own_page_shown(const WindowState& st) {
  const char* uri = st.view ? webkit_web_view_get_uri(st.view) : nullptr;
  return uri && is_own_url(uri);
}

// ---- asset protocol ----

void finish_not_found(WebKitURISchemeRequest* req, const std::string& why) {
  GErrorHandle err(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str()));
  webkit_uri_scheme_request_finish_error(req, err.get());
}

void on_scheme_request(WebKitURISchemeRequest* req, gpointer data) {
  auto* st = static_cast<WindowState*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  GHandle<GUri, g_uri_unref> parsed(g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr));
  if (!parsed || g_strcmp0(g_uri_get_host(parsed.get()), "localhost") != 0)
    return finish_not_found(req, "unknown host");
  std::string path = g_uri_get_path(parsed.get());
  const auto& ctx = st->app.context();
  auto served = config::serve_asset(ctx.assets, path, &ctx.csp_production);
  if (!served) return finish_not_found(req, served.error());

  auto* body = new std::string(std::move(served->body));
  GHandle<GBytes, g_bytes_unref> bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  GObjectHandle<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectHandle<WebKitURISchemeResponse> resp(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(resp.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(resp.get(), served->content_type.c_str());
  // The response takes the headers over.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
  if (served->csp) soup_message_headers_append(headers, "Content-Security-Policy", served->csp->c_str());
  webkit_uri_scheme_response_set_http_headers(resp.get(), headers);
  webkit_uri_scheme_request_finish_with_response(req, resp.get());
}

// ---- events ----

// The page takes events in pieces of whole events (see event_pieces), each a short task of its
// own so that the page draws and answers between them, and no more than four under way, so
// that the next pieces wait in the page while it takes one (two left it waiting for them). A
// page that falls behind lets the queue fill, and a full queue makes the emitting search wait.
constexpr int kPiecesInFlight = 4;

void schedule_delivery(const std::shared_ptr<WindowState>& st);

// Hands the page one piece as the argument of a call: a string handed over as a value, which
// the engine neither lexes nor compiles, and a body that stays the same, compiled once.
void send_piece(const std::shared_ptr<WindowState>& st, std::string piece, bool counted) {
  if (!st->view || !own_page_shown(*st)) return;
  static constexpr std::string_view kBody = "if (window.__tovenalDeliver) window.__tovenalDeliver(batch);";
  // The GVariant form of a string is its bytes and a NUL; a piece is ASCII.
  piece += '\0';
  auto* text = new std::string(std::move(piece));
  GHandle<GBytes, g_bytes_unref> bytes(g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text));
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "batch", g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes.get(), TRUE));
  if (counted) ++st->evaluations;
  webkit_web_view_call_async_javascript_function(
      st->view, kBody.data(), static_cast<gssize>(kBody.size()), g_variant_builder_end(&args), kBridgeWorld, nullptr,
      nullptr,
      +[](GObject*, GAsyncResult*, gpointer data) {
        auto* held = static_cast<std::pair<std::shared_ptr<WindowState>, bool>*>(data);
        auto [s, counted] = *held;
        delete held;
        // The page has taken the piece (or is gone): time for the next one.
        if (counted) --s->evaluations;
        schedule_delivery(s);
      },
      new std::pair<std::shared_ptr<WindowState>, bool>(st, counted));
}

// The next piece: from what the main thread took from the queue, else from the queue.
bool take_piece(WindowState& st, std::string& piece) {
  if (st.taken_at >= st.taken.size()) {
    st.taken_at = 0;
    if (!st.events.take(st.taken)) {
      st.taken.clear();
      return false;
    }
  }
  return next_piece(st.taken, st.taken_at, kPieceBytes, piece);
}

void deliver_pieces(const std::shared_ptr<WindowState>& st) {
  std::string piece;
  while (st->evaluations < kPiecesInFlight && take_piece(*st, piece)) send_piece(st, std::move(piece), true);
}

// The next pieces go when the main loop has nothing more urgent: the page's calls, input and
// drawing are never kept waiting behind a stream of events.
void schedule_delivery(const std::shared_ptr<WindowState>& st) {
  if (st->delivery_source) return;
  st->delivery_source = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        auto& s = *static_cast<std::shared_ptr<WindowState>*>(data);
        s->delivery_source = 0;
        deliver_pieces(s);
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<WindowState>(st),
      [](gpointer data) { delete static_cast<std::shared_ptr<WindowState>*>(data); });
}

// What is queued goes to the page now, in order, whatever is under way: the rest of what was
// taken, then the queue as it is. Events pushed meanwhile wait their turn, or a fast emitter
// would keep this going, and a reply behind it, for as long as it emits.
void deliver_all(const std::shared_ptr<WindowState>& st) {
  std::string piece;
  auto send_taken = [&] {
    while (next_piece(st->taken, st->taken_at, kPieceBytes, piece)) send_piece(st, std::move(piece), false);
  };
  send_taken();
  st->taken_at = 0;
  if (!st->events.take(st->taken)) st->taken.clear();
  send_taken();
}

bool deliver_event(const std::shared_ptr<WindowState>& st, std::string_view name, const std::string& payload_json) {
  thread_local std::string head;  // reused, as a search emits a great many
  write_event_envelope_head(name, head);
  if (std::this_thread::get_id() == st->main_thread) {
    // The main thread never waits for the queue: what was queued goes first, then this event.
    deliver_all(st);
    std::string event = head + payload_json + std::string(kEventEnvelopeTail) + '\n', piece;
    for (size_t at = 0; next_piece(event, at, kPieceBytes, piece);) send_piece(st, std::move(piece), false);
    return true;
  }
  if (st->events.push({head, payload_json, kEventEnvelopeTail}, false)) on_main(st, [st] { schedule_delivery(st); });
  return true;
}

// ---- command calls ----

void reply_to_page(const std::shared_ptr<WindowState>& st, WebKitScriptMessageReply* reply, std::string envelope) {
  on_main(st, [st, reply, envelope = std::move(envelope)] {
    // Events emitted before the reply reach the page before it.
    deliver_all(st);
    // Made on first use: a JavaScriptCore context created before the web view starts its
    // first load keeps that load from ever starting.
    if (!st->js) st->js = jsc_context_new();
    GObjectHandle<JSCValue> v(jsc_value_new_string(st->js, envelope.c_str()));
    webkit_script_message_reply_return_value(reply, v.get());
    webkit_script_message_reply_unref(reply);
  });
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto st = *static_cast<std::shared_ptr<WindowState>*>(data);
  auto refuse = [&](const std::string& why) {
    webkit_script_message_reply_ref(reply);
    reply_to_page(st, reply, reply_envelope({}, false, why));
    return TRUE;
  };
  // Only the bridge world of our own top-level page sees the handler; the page must still be ours.
  if (!own_page_shown(*st)) {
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

  webkit_script_message_reply_ref(reply);
  Reply answer([st, reply](bool ok, std::string text) {
    reply_to_page(st, reply, reply_envelope({}, ok, text));
  });
  if (cmd.starts_with(kShellOperationPrefix)) {
    call_shell_operation(st->app, std::string_view(cmd).substr(kShellOperationPrefix.size()), st->config->label,
                         config::CallerOrigin::Local, args, answer);
    return TRUE;
  }
  Invoke call;
  call.cmd = std::move(cmd);
  call.payload.value = std::move(args);
  call.reply = answer;
  call.app = st->app;
  dispatch(std::move(call));
  return TRUE;
}

// ---- window state ----

void install_front_end_ops(const std::shared_ptr<WindowState>& st) {
  FrontEndOps ops;
  ops.emit = [st](std::string_view name, const std::string& payload) { return deliver_event(st, name, payload); };
  ops.set_window_title = [st](std::string_view label, std::string_view title) {
    if (label != st->config->label) return false;
    {
      std::lock_guard l(st->title_mutex);
      st->title = std::string(title);
    }
    on_main(st, [st, t = std::string(title)] {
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

// ---- policies of the web view ----

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // No downloads: a response the view cannot show is dropped.
    if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view u = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_own_url(u) || u == "about:blank" || u == "about:srcdoc")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Leaving our origin (a dropped file included) or opening a window is refused.
  std::fprintf(stderr, "tovenal: blocked %s to %s\n",
               type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "new window" : "navigation", uri ? uri : "");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // Items that would open windows or write downloads have no place in this window.
  for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        webkit_context_menu_remove(menu, item);
        break;
      default:
        break;
    }
  }
  return FALSE;
}

// ---- building the window ----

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

using AppInfoHandle = GHandle<WebKitApplicationInfo, webkit_application_info_unref>;

WebKitWebContext* make_web_context(WindowState& st) {
  // The view's storage sits beside the search cache, under the application's own folder.
  std::string base;
  if (auto dir = platform::local_data_dir()) base = *dir + "/" + st.app.context().identifier + "/webview";
  else base = platform::private_temp_dir() + "/webview";
  std::string cache = std::string(g_get_user_cache_dir()) + "/" + st.app.context().identifier + "/webview";
  GObjectHandle<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data.get());
  webkit_web_context_register_uri_scheme(ctx, kScheme, on_scheme_request, &st, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  // Secure, so the interface runs as a secure context; CORS-enabled, so fetch() of its payloads works.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (automation_slot()) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       AppInfoHandle info(webkit_application_info_new());
                       webkit_application_info_set_name(info.get(), "tovenal");
                       webkit_automation_session_set_application_info(session, info.get());
                       // The session drives our one view; it never gets a window of its own.
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                          return static_cast<WindowState*>(d)->view;
                                        }),
                                        data);
                     }),
                     &st);
  }
  return ctx;
}

void set_default_icon(WindowState& st) {
  const auto& px = st.app.context().default_icon;
  GObjectHandle<GdkPixbuf> icon(
      gdk_pixbuf_new_from_data(px.data(), GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4, nullptr, nullptr));
  gtk_window_set_icon(GTK_WINDOW(st.window), icon.get());
}

std::string interface_address(const WindowState& st) { return std::string(kOrigin) + "/" + st.config->url; }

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

void build_window(const std::shared_ptr<WindowState>& st, std::shared_ptr<WindowState>* handler_data) {
  const config::WindowConfig& wc = *st->config;
  GtkWindow* w = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  st->window = GTK_WIDGET(w);
  st->title = wc.title;
  gtk_window_set_title(w, wc.title.c_str());
  gtk_window_set_role(w, wc.label.c_str());
  gtk_window_set_default_size(w, wc.width, wc.height);
  GdkGeometry limits{};
  limits.min_width = wc.min_width;
  limits.min_height = wc.min_height;
  gtk_window_set_geometry_hints(w, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(w, wc.resizable);
  gtk_window_set_decorated(w, wc.decorations);
  gtk_window_set_deletable(w, wc.closable);
  gtk_window_set_position(w, wc.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_keep_above(w, wc.always_on_top);
  gtk_window_set_accept_focus(w, TRUE);
  gtk_window_set_focus_on_map(w, wc.focus);
  if (wc.maximized) gtk_window_maximize(w);
  if (wc.fullscreen) gtk_window_fullscreen(w);
  set_default_icon(*st);

  WebKitWebContext* ctx = make_web_context(*st);
  st->content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(st->content, kHandler, kBridgeWorld);
  g_signal_connect(st->content, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   G_CALLBACK(on_script_message), handler_data);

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
  st->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager",
                                          st->content, "settings", settings.get(), "is-controlled-by-automation",
                                          automation_slot() ? TRUE : FALSE, nullptr));
  // The view does not hold its context; ours lives as long as the process.
  st->web_context = ctx;
  g_signal_connect(st->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(st->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(st->view, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* r, gpointer) -> gboolean {
                     webkit_permission_request_deny(r);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(st->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer data) {
                     auto* s = static_cast<WindowState*>(data);
                     if (e == WEBKIT_LOAD_FINISHED) s->reloading = false;
                     if (e != WEBKIT_LOAD_FINISHED || !s->trace_startup || s->painted) return;
                     s->painted = true;
                     // The frame after the load is the first one that shows the page.
                     GdkFrameClock* clock = gtk_widget_get_frame_clock(s->window);
                     if (!clock) return;
                     g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer) {
                                        static bool reported = false;
                                        if (reported) return;
                                        reported = true;
                                        auto now = std::chrono::system_clock::now().time_since_epoch();
                                        std::fprintf(stderr, "tovenal: first paint at %lld ms\n",
                                                     static_cast<long long>(
                                                         std::chrono::duration_cast<std::chrono::milliseconds>(now)
                                                             .count()));
                                      }),
                                      nullptr);
                     gtk_widget_queue_draw(s->window);
                   }),
                   st.get());
  g_signal_connect(st->view, "web-process-terminated", G_CALLBACK(on_web_process_ended), st.get());
  g_signal_connect(st->view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* err, gpointer data) -> gboolean {
                     auto* s = static_cast<WindowState*>(data);
                     std::fprintf(stderr, "tovenal: cannot load %s: %s\n", uri, err ? err->message : "");
                     // Only the interface's own page failing after a restart means it is lost.
                     if (s->reloading && uri && interface_address(*s) == uri &&
                         !g_error_matches(err, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
                       s->reloading = false;
                       show_interface_lost(s->window);
                     }
                     return FALSE;
                   }),
                   st.get());
  if (automation_slot()) {
    // A session's "close window" ends the program the way the window manager's close does.
    g_signal_connect(st->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                       auto* s = static_cast<WindowState*>(data);
                       if (s->window) gtk_widget_destroy(s->window);
                     }),
                     st.get());
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  st->restart_notice = make_restart_notice();
  gtk_box_pack_start(GTK_BOX(box), st->restart_notice, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(st->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w), box);
  g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* s = static_cast<WindowState*>(data);
                     s->window = nullptr;
                     s->view = nullptr;
                     s->restart_notice = nullptr;
                     // Nobody takes events any more: emitters waiting for room go on.
                     s->events.abandon();
                     gtk_main_quit();
                   }),
                   st.get());
  if (wc.visible) gtk_widget_show_all(GTK_WIDGET(w));
}

struct StartJob {
  std::shared_ptr<WindowState> st;
  Builder* builder;
};

gboolean start_when_ready(gpointer data) {
  auto* job = static_cast<StartJob*>(data);
  auto& st = job->st;
  // The setup hook runs before the page loads, so no command can arrive ahead of it.
  if (auto r = start_application(st->app, *job->builder); !r) {
    st->setup_error = r.error();
    if (st->window) gtk_widget_destroy(st->window);
    return G_SOURCE_REMOVE;
  }
  if (!st->view) return G_SOURCE_REMOVE;
  add_bridge_scripts(*st);
  webkit_web_view_load_uri(st->view, interface_address(*st).c_str());
  return G_SOURCE_REMOVE;
}

}  // namespace

void allow_window_automation() { automation_slot() = true; }

void end_web_process_for_tests() {
  auto st = running_window().lock();
  if (!st) return;
  on_main(st, [st] {
    if (st->view) webkit_web_view_terminate_web_process(st->view);
  });
}

Result<int> run_window(AppHandle app, Builder& builder) {
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display for the window");
  const config::WindowConfig* main_config = nullptr;
  for (const auto& wc : app.context().windows)
    if (wc.label == "main" && wc.create) main_config = &wc;

  auto st = std::make_shared<WindowState>();
  st->app = app;
  st->main_thread = std::this_thread::get_id();
  st->config = main_config;
  st->trace_startup = std::getenv("TOVENAL_TRACE_STARTUP") != nullptr;
  auto* handler_data = new std::shared_ptr<WindowState>(st);
  running_window() = st;
  if (main_config) {
    install_front_end_ops(st);
    build_window(st, handler_data);
  }
  StartJob job{st, &builder};
  if (main_config) {
    g_idle_add(start_when_ready, &job);
    gtk_main();
  } else {
    // Without a window there is nothing to serve; the setup hook still runs once.
    start_when_ready(&job);
  }
  // The front end's operations stay: a job still running may call them, and their work then
  // waits on a loop that no longer runs.
  if (st->setup_error) return fail(*st->setup_error);
  return 0;
}

}  // namespace tovenal_desktop_lib::shell
