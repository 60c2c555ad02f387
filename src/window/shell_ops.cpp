/*
 * An operation is checked against the access table first, then matched by name, and the caller is
 * answered through `reply` on each path. Fixed facts come from the application's context, while
 * events, links and window operations are passed on to the application, whose results or errors
 * become the answer.
 */
#include "window/shell_ops.hpp"

#include "config/app_config.hpp"
#include "shell/opener.hpp"

namespace tovenal_desktop_lib::shell {
namespace {

void answer(const Reply& reply, const Result<json>& r) {
  if (r) reply.ok_json(records::serialize_json(*r));
  else reply.error(r.error());
}

std::string text_arg(const json& args, const char* key) {
  // A missing key, a value that is not a string, or arguments that are no object all give "".
  return args.is_object() && args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : "";
}

}  // namespace

void call_shell_operation(const AppHandle& app, std::string_view operation, std::string_view window_label,
                          config::CallerOrigin origin, const json& args, const Reply& reply) {
  const std::string op(operation);
  // Checked before any name is matched, so an unknown operation without a grant gets this refusal
  // too.
  if (!config::operation_allowed(app.context().access, op, window_label, origin)) {
    reply.error("shell operation " + op + " is not allowed on window " + std::string(window_label));
    return;
  }
  const auto& ctx = app.context();
  if (op == "app.name") return answer(reply, json(ctx.product_name));
  if (op == "app.version" || op == "app.shell_version") return answer(reply, json(ctx.version_text));
  if (op == "app.identifier") return answer(reply, json(ctx.identifier));
  if (op == "app.bundle_type") return answer(reply, json(nullptr));
  if (op == "event.listen" || op == "event.unlisten") return answer(reply, json(nullptr));
  if (op == "event.emit" || op == "event.emit_to") {
    std::string name = text_arg(args, "event");
    if (name.empty()) return reply.error("shell operation " + op + " needs an event name");
    // A name was found, so `args` is an object here; reading an absent key of a const json is
    // undefined, hence contains().
    json payload = args.contains("payload") ? args["payload"] : json(nullptr);
    (void)app.emit(name, records::serialize_json(payload));
    return answer(reply, json(nullptr));
  }
  if (op == "opener.open_url") {
    auto r = open_url_for_interface(app, text_arg(args, "url"));
    return r ? answer(reply, json(nullptr)) : reply.error(r.error());
  }
  // Drops the 7 characters of "window.": "window.title" is passed on as "title".
  if (op.starts_with("window."))
    return answer(reply, app.window_op(window_label, std::string_view(op).substr(7), args));
  reply.error("shell operation " + op + " is not available in this shell");
}

}  // namespace tovenal_desktop_lib::shell
