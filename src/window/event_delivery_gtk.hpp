#pragma once
// Events on their way to the window's page: queued by the emitting threads, handed to the page
// by the main loop in pieces of whole events (see event_pieces).
#include <webkit2/webkit2.h>

#include <cstddef>
#include <string>
#include <span>
#include <string_view>
#include <utility>

#include "shell/line_queue.hpp"

namespace tovenal_desktop_lib::shell {

// Must outlive the main loop: its idle source, the page's answers and the calls the emitting
// threads put on the loop all refer to it by address.
struct EventDelivery {
  WebKitWebView* view = nullptr;  // null once the window is gone
  LineQueue events{{.max_bytes = size_t(2) << 20}, '\n'};
  // The main thread's: what it took from the queue, handed on from `taken_at` in pieces.
  std::string taken;
  size_t taken_at = 0;
  guint source = 0;
  int under_way = 0;  // pieces the page has not finished yet
};

// Main thread: calls `body` in the bridge world of `view`, with the ASCII texts of `args` (taken)
// as its arguments by name; `done` is called when the page has run it, or could not.
using BridgeArgument = std::pair<const char*, std::string>;
void call_in_bridge(WebKitWebView* view, std::string_view body, std::span<BridgeArgument> args, GAsyncReadyCallback done,
                    gpointer data);

// From any thread. On the main thread the event goes to the page at once, after what was
// queued before it; from any other it is queued, waiting while the queue is full.
bool deliver_event(EventDelivery& d, std::string_view name, const std::string& payload_json);
// Main thread: what is queued goes to the page now, so that a reply comes after it.
void deliver_queued(EventDelivery& d);
// Main thread: the window is gone and nobody takes events any more.
void end_delivery(EventDelivery& d);

}  // namespace tovenal_desktop_lib::shell
