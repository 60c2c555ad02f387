#include "shell/app.hpp"

#include <thread>

#include "config/app_config.hpp"
#include "platform/utf8.hpp"
#include "records/json.hpp"

namespace tovenal_desktop_lib::shell {

std::shared_ptr<void> AppHandle::managed(std::type_index t) const {
  std::lock_guard l(s_->managed_mutex);
  auto it = s_->managed.find(t);
  return it == s_->managed.end() ? nullptr : it->second;
}

std::shared_ptr<void> AppHandle::place(std::type_index t, std::shared_ptr<void> v) const {
  std::lock_guard l(s_->managed_mutex);
  if (s_->managed.count(t)) return v;
  s_->managed.emplace(t, std::move(v));
  return nullptr;
}

void write_event_envelope_head(std::string_view name, std::string& out) {
  out = "{\"event\":";
  records::write_string(name, out);
  out += ",\"payload\":";
}

std::string reply_envelope(std::string_view id_text, bool ok, std::string_view text) {
  std::string out = "{";
  if (!id_text.empty()) {
    out += "\"id\":";
    out += id_text;
    out += ',';
  }
  if (ok) {
    out += "\"ok\":";
    out += text;
  } else {
    out += "\"error\":";
    records::write_string(text, out);
  }
  out += '}';
  return out;
}

void AppHandle::install_front_end(FrontEndOps ops) const { s_->ops = std::move(ops); }

bool AppHandle::emit(std::string_view name, const std::string& payload_json) const {
  return s_->ops.emit && s_->ops.emit(name, payload_json);
}

bool AppHandle::set_window_title(std::string_view label, std::string_view title) const {
  return s_->ops.set_window_title && s_->ops.set_window_title(label, title);
}

std::string AppHandle::window_title(std::string_view label) const {
  return s_->ops.window_title ? s_->ops.window_title(label) : std::string();
}

Result<json> AppHandle::window_op(std::string_view label, std::string_view op, const json& args) const {
  if (!s_->ops.window_op) return fail("shell operation window." + std::string(op) + " is not available in this shell");
  return s_->ops.window_op(label, op, args);
}

void AppHandle::spawn(std::function<void()> work) const {
  auto s = s_;
  {
    std::lock_guard l(s->tasks_mutex);
    ++s->tasks_running;
  }
  std::thread([s, work = std::move(work)] {
    try {
      work();
    } catch (...) {
      // A task that throws has failed on its own; the application goes on.
    }
    std::lock_guard l(s->tasks_mutex);
    --s->tasks_running;
    s->tasks_cv.notify_all();
  }).detach();
}

const config::AppContext& AppHandle::context() const { return *s_->context; }

void Reply::ok_json(std::string json_text) const {
  if (!state_) return;
  std::lock_guard l(state_->m);
  if (!state_->sink) return;
  auto sink = std::move(state_->sink);
  state_->sink = nullptr;
  sink(true, std::move(json_text));
}

void Reply::error(std::string_view message) const {
  if (!state_) return;
  std::lock_guard l(state_->m);
  if (!state_->sink) return;
  auto sink = std::move(state_->sink);
  state_->sink = nullptr;
  sink(false, std::string(message));
}

void dispatch(Invoke call) {
  Reply reply = call.reply;
  const Dispatcher& d = call.app.raw()->dispatcher;
  // The name is outside input: a long one is quoted cut short.
  if (!d || !d(call)) reply.error("Command " + platform::excerpt(call.cmd, 100) + " not found");
}

void wait_for_tasks(AppState& s) {
  std::unique_lock l(s.tasks_mutex);
  s.tasks_cv.wait(l, [&] { return s.tasks_running == 0; });
}

bool wait_for_tasks(AppState& s, std::chrono::milliseconds limit) {
  std::unique_lock l(s.tasks_mutex);
  return s.tasks_cv.wait_for(l, limit, [&] { return s.tasks_running == 0; });
}

void end_application(AppHandle& app) {
  std::call_once(app.raw()->ended, [&] {
    if (app.raw()->end) app.raw()->end(app);
  });
}

Result<void> start_application(AppHandle& app, Builder& builder) {
  for (auto& p : builder.plugins)
    if (p.init)
      if (auto r = p.init(app); !r) return r;
  if (builder.setup) return builder.setup(app);
  return {};
}

std::shared_ptr<AppState> make_app_state(Builder& builder, std::shared_ptr<const config::AppContext> context) {
  auto s = std::make_shared<AppState>();
  s->context = std::move(context);
  s->dispatcher = builder.dispatcher;
  s->end = builder.end;
  for (auto& [type, value] : builder.managed) s->managed.emplace(type, value);
  return s;
}

Result<int> run_app(Builder builder, std::shared_ptr<const config::AppContext> context, FrontEndMain front_end) {
  AppHandle app(make_app_state(builder, std::move(context)));
  return front_end(app, builder);
}

}  // namespace tovenal_desktop_lib::shell
