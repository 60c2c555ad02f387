#include "shell/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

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

namespace {

// With tasks_mutex held: the tasks whose work is done, out of the list, to be joined after
// the lock is released (a thread on its way out takes no lock of ours).
std::list<Task> take_ended(AppState& s) {
  std::list<Task> ended;
  for (auto it = s.tasks.begin(); it != s.tasks.end();) {
    auto next = std::next(it);
    if (it->ended) ended.splice(ended.end(), s.tasks, it);
    it = next;
  }
  return ended;
}

void join_all(std::list<Task>& tasks) {
  for (auto& t : tasks) t.thread.join();
}

bool all_ended(const AppState& s) {
  for (const auto& t : s.tasks)
    if (!t.ended) return false;
  return true;
}

}  // namespace

void AppHandle::spawn(std::string name, std::function<void()> work) const {
  auto s = s_;
  std::list<Task> ended;
  {
    std::lock_guard l(s->tasks_mutex);
    // Threads of tasks that ended are joined here too, so a long session keeps none of them.
    ended = take_ended(*s);
    Task& task = s->tasks.emplace_back();
    task.name = std::move(name);
    try {
      task.thread = std::thread([s, &task, work = std::move(work)]() mutable {
        try {
          work();
        } catch (const std::exception& e) {
          // A task that throws has failed on its own; the application goes on, and a call it
          // held answers as dropped.
          std::fprintf(stderr, "tovenal: %s failed: %s\n", task.name.c_str(), e.what());
        } catch (...) {
          std::fprintf(stderr, "tovenal: %s failed\n", task.name.c_str());
        }
        work = nullptr;  // what the work holds goes before the task counts as ended
        std::lock_guard done(s->tasks_mutex);
        task.ended = true;
        s->tasks_cv.notify_all();
      });
    } catch (...) {
      s->tasks.pop_back();
      throw;
    }
  }
  join_all(ended);
}

namespace {

// Runs the lane's works until its queue is empty; a work that throws is dropped like a task's.
void drain(AppState& s, const std::string& name) {
  while (true) {
    std::function<void()> work;
    {
      std::lock_guard l(s.lanes_mutex);
      Lane& lane = s.lanes.find(name)->second;
      if (lane.queue.empty()) {
        lane.draining = false;
        return;
      }
      work = std::move(lane.queue.front());
      lane.queue.pop_front();
    }
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tovenal: a call on %s failed: %s\n", name.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "tovenal: a call on %s failed\n", name.c_str());
    }
  }
}

// The works of a queue, dropped outside the lock: their replies answer as they go.
std::deque<std::function<void()>> take_queue(Lane& lane) {
  std::deque<std::function<void()>> taken;
  taken.swap(lane.queue);
  return taken;
}

}  // namespace

void AppHandle::run_in_order(std::string_view lane_name, std::function<void()> work) const {
  auto s = s_;
  std::string name(lane_name);
  {
    std::lock_guard l(s->lanes_mutex);
    if (s->lanes_closed) return;  // `work`, a parameter, goes after the lock is given back
    Lane& lane = s->lanes[name];
    lane.queue.push_back(std::move(work));
    if (std::exchange(lane.draining, true)) return;
  }
  try {
    spawn(name, [s, name] { drain(*s, name); });
  } catch (...) {
    std::deque<std::function<void()>> dropped;
    std::lock_guard l(s->lanes_mutex);
    Lane& lane = s->lanes[name];
    lane.draining = false;
    dropped = take_queue(lane);
    throw;
  }
}

AppState::~AppState() {
  for (auto& t : tasks)
    if (t.thread.joinable()) t.thread.detach();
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
  // Answered in its turn among the commands, as a front end's own answers are.
  if (!d || !d(call))
    call.app.run_in_order(kCommandsLane, [reply, message = "Command " + platform::excerpt(call.cmd, 100) +
                                                           " not found"] { reply.error(message); });
}

namespace {

// `wait` blocks under the lock and says whether every task has ended; the ended ones are
// joined after it either way.
template <class Wait>
bool join_after(AppState& s, Wait wait) {
  std::list<Task> ended;
  bool all = false;
  {
    std::unique_lock l(s.tasks_mutex);
    all = wait(l);
    ended = take_ended(s);
  }
  join_all(ended);
  return all;
}

}  // namespace

void wait_for_tasks(AppState& s) {
  join_after(s, [&](std::unique_lock<std::mutex>& l) {
    s.tasks_cv.wait(l, [&] { return all_ended(s); });
    return true;
  });
}

bool wait_for_tasks(AppState& s, std::chrono::milliseconds limit) {
  return join_after(s, [&](std::unique_lock<std::mutex>& l) {
    return s.tasks_cv.wait_for(l, limit, [&] { return all_ended(s); });
  });
}

std::vector<std::string> running_tasks(AppState& s) {
  std::lock_guard l(s.tasks_mutex);
  std::vector<std::string> names;
  for (const auto& t : s.tasks)
    if (!t.ended) names.push_back(t.name);
  return names;
}

namespace {

void close_lanes(AppState& s) {
  std::vector<std::deque<std::function<void()>>> dropped;
  std::lock_guard l(s.lanes_mutex);
  s.lanes_closed = true;
  for (auto& [name, lane] : s.lanes) dropped.push_back(take_queue(lane));
}

}  // namespace

void end_application(AppHandle& app) {
  std::call_once(app.raw()->ended, [&] {
    close_lanes(*app.raw());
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
  auto result = front_end(app, builder);
  if (!wait_for_tasks(*app.raw(), std::chrono::milliseconds(0))) {
    // Static and managed state would be torn down under the running task: leave it all to the
    // system, as the installer's end does. The end hook has closed the cache already.
    if (!result) std::fprintf(stderr, "%s\n", result.error().c_str());
    std::fflush(nullptr);
    std::_Exit(result ? *result : 101);
  }
  return result;
}

}  // namespace tovenal_desktop_lib::shell
