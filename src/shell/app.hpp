#pragma once
// The core of our application shell: the builder, managed state, the setup hook, the
// dispatcher interface, event delivery and task spawning. It knows no window toolkit: the
// front ends (src/window, src/headless) sit above it and install their operations into it.
#include <any>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <vector>

#include "platform/result.hpp"
#include "records/json.hpp"

namespace tovenal_desktop_lib::config {
struct AppContext;
}

namespace tovenal_desktop_lib::shell {

// An event as both front ends hand it on, {"event": name, "payload": payload}, in the parts
// around the payload (which is queued as it is): the head into `out`, replacing what it held.
void write_event_envelope_head(std::string_view name, std::string& out);
inline constexpr std::string_view kEventEnvelopeTail = "}";
// A reply as both front ends hand it on: {"id": id, "ok": json_text} or {"id": id, "error":
// message}, where `id_text` is the JSON text of the call's id; an empty one leaves the id out.
std::string reply_envelope(std::string_view id_text, bool ok, std::string_view text);

// What a front end offers the application: event delivery and window operations.
struct FrontEndOps {
  // Delivers one event (name and JSON text of its payload) to every web view; false on failure.
  std::function<bool(std::string_view name, const std::string& payload_json)> emit{};
  // Sets the title of the window with this label; false when there is no such window.
  std::function<bool(std::string_view label, std::string_view title)> set_window_title{};
  // The window's title, empty when there is no such window.
  std::function<std::string(std::string_view label)> window_title{};
  // A read of window state (or the internal maximisation toggle) for the shell's operations.
  std::function<Result<json>(std::string_view label, std::string_view op, const json& args)> window_op{};
};

struct AppState;

// The handle of the running application, cloned into every command and job.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppState> s) : s_(std::move(s)) {}

  // The managed value of type T, or nullptr when none is managed.
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(managed(std::type_index(typeid(T))));
  }
  // Places a value unless one of that type is managed already; then the value is handed back.
  template <class T>
  std::shared_ptr<T> manage(std::shared_ptr<T> v) const {
    return std::static_pointer_cast<T>(place(std::type_index(typeid(T)), v));
  }

  // Done once by the front end, before the application starts.
  void install_front_end(FrontEndOps ops) const;
  bool emit(std::string_view name, const std::string& payload_json) const;
  bool set_window_title(std::string_view label, std::string_view title) const;
  std::string window_title(std::string_view label) const;
  Result<json> window_op(std::string_view label, std::string_view op, const json& args) const;
  // Runs `work` on a thread of its own, which the application owns and joins; `name` says
  // which task it is should it outlive the end of the run.
  void spawn(std::string name, std::function<void()> work) const;
  // Runs `work` after the works queued before it on the lane `lane`, one at a time, from a task
  // named after the lane while any are queued. Once the application ends it is dropped instead.
  void run_in_order(std::string_view lane, std::function<void()> work) const;
  const config::AppContext& context() const;
  bool valid() const { return s_ != nullptr; }
  const std::shared_ptr<AppState>& raw() const { return s_; }

 private:
  std::shared_ptr<void> managed(std::type_index t) const;
  std::shared_ptr<void> place(std::type_index t, std::shared_ptr<void> v) const;
  std::shared_ptr<AppState> s_;
};

// The body of an incoming call.
struct Payload {
  bool bytes = false;  // the call carried raw bytes instead of JSON
  json value;          // the arguments object (any JSON value)
};

// The answer of a call whose last reply was dropped unanswered (a body that threw, a call
// still queued at the end).
inline constexpr std::string_view kUnanswered = "the call ended without an answer";

// Answers a call exactly once; later answers are dropped, and one dropped unanswered answers
// kUnanswered.
class Reply {
 public:
  using Sink = std::function<void(bool ok, std::string json_text)>;
  Reply() = default;
  explicit Reply(Sink s) : state_(std::make_shared<Once>(std::move(s))) {}
  void ok_json(std::string json_text) const;
  void error(std::string_view message) const;

 private:
  struct Once {
    explicit Once(Sink s) : sink(std::move(s)) {}
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;
    ~Once() {
      if (sink) sink(false, std::string(kUnanswered));
    }
    std::mutex m;
    Sink sink;
  };
  std::shared_ptr<Once> state_;
};

struct Invoke {
  std::string cmd;
  Payload payload;
  Reply reply;
  AppHandle app;
};

// Returns false when the command name is unknown; the shell then answers the call itself.
using Dispatcher = std::function<bool(Invoke&)>;
using SetupHook = std::function<Result<void>(AppHandle&)>;
// Runs once when the front end stops serving, however it stopped: what is open is closed.
using EndHook = std::function<void(AppHandle&)>;

struct Plugin {
  std::string name;
  std::function<Result<void>(AppHandle&)> init;
};

struct Builder {
  std::vector<Plugin> plugins;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> managed;
  SetupHook setup;
  EndHook end;
  Dispatcher dispatcher;

  Builder& plugin(Plugin p) {
    plugins.push_back(std::move(p));
    return *this;
  }
  template <class T>
  Builder& manage(std::shared_ptr<T> v) {
    managed.emplace_back(std::type_index(typeid(T)), std::move(v));
    return *this;
  }
};

// A front end's loop (run_window, run_headless): it installs its operations, calls
// start_application once it is ready, and returns when the application ends.
using FrontEndMain = Result<int> (*)(AppHandle app, Builder& builder);

// Builds the application and runs it in `front_end` until the application ends, then joins
// its tasks. A task still running then (the end hook's wait ran out) is left running: the
// process ends here, with the front end's status, without running any destructor under it.
// Fails only when the application cannot be built; the caller turns that into exit 101.
Result<int> run_app(Builder builder, std::shared_ptr<const config::AppContext> context, FrontEndMain front_end);

struct Task {
  std::string name;
  std::thread thread;
  bool ended = false;  // its work is done and dropped; the thread may still be on its way out
};

// Works waiting on one lane of run_in_order.
struct Lane {
  std::deque<std::function<void()>> queue;
  bool draining = false;  // a task runs the queue
};

struct AppState {
  std::shared_ptr<const config::AppContext> context;
  FrontEndOps ops;
  std::mutex managed_mutex;
  std::map<std::type_index, std::shared_ptr<void>> managed;
  std::mutex tasks_mutex;
  std::condition_variable tasks_cv;
  std::list<Task> tasks;  // not joined yet
  std::mutex lanes_mutex;
  std::map<std::string, Lane, std::less<>> lanes;
  bool lanes_closed = false;  // the application ended: what is queued now is dropped
  Dispatcher dispatcher;
  EndHook end;
  std::once_flag ended;

  AppState() = default;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  // Only an owner that never waited for its tasks leaves threads here: they are let go.
  ~AppState();
};

// The lane of the commands that run in order; a front end's own answers go on it too, so that
// they keep their turn.
inline constexpr std::string_view kCommandsLane = "commands";

// Dispatches one call; an unknown name is answered with "Command NAME not found".
void dispatch(Invoke call);
// Blocks until every spawned task has ended, and joins their threads.
void wait_for_tasks(AppState& s);
// The same for at most `limit`; false when some task still runs then (the ended ones are
// joined all the same).
bool wait_for_tasks(AppState& s, std::chrono::milliseconds limit);
// The names of the tasks still running.
std::vector<std::string> running_tasks(AppState& s);
// A front end calls it once it serves no more (its loop ended, its input ended or was cut
// short): drops the works still queued on the lanes (the one running goes on) and runs the
// builder's end hook, once for the whole run.
void end_application(AppHandle& app);
// Runs the plug-ins and the setup hook once; a failure is fatal for start-up.
Result<void> start_application(AppHandle& app, Builder& builder);
std::shared_ptr<AppState> make_app_state(Builder& builder, std::shared_ptr<const config::AppContext> context);

}  // namespace tovenal_desktop_lib::shell
