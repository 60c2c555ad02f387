#pragma once
// Replies on their way to the window's page. A short one is the value of the call's own
// answer; a long one goes first in pieces of whole values, each read by the page in a short task
// like a piece of events, and the answer only names them, so that neither the main loop nor the
// page is held for as long as one value of many megabytes takes to make, hand over and read.
// Replies reach the page in the order they came, each after the events emitted before it.
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/glib_handle.hpp"
#include "window/event_delivery_gtk.hpp"

namespace tovenal_desktop_lib::shell {

// A call waiting for its answer, with the JavaScriptCore context WebKit handed it in: WebKit
// reads a reply value only in that context (its own, shared by the messages of the main thread),
// and a value of a context of ours, another virtual machine on the same thread, corrupts its
// heap once many replies pass. Both are held until the answer and let go on the main thread,
// where that context lives.
struct PendingCall {
  platform::GHandle<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;
  platform::GObjectHandle<JSCContext> context;
};
using HeldCall = std::shared_ptr<PendingCall>;

HeldCall hold_call(JSCValue* value, WebKitScriptMessageReply* reply);

// A reply made ready on the thread that answered: a long one already cut (see reply_pieces).
struct OutgoingReply {
  HeldCall call;
  std::string text;                 // a short one
  std::vector<std::string> pieces;  // a long one
  std::string key;                  // the name its pieces go under
};
OutgoingReply outgoing_reply(HeldCall call, std::string envelope);

// Must outlive the main loop: the page's answers to the pieces refer to it by address.
struct ReplyDelivery {
  WebKitWebView* view = nullptr;  // null once the window is gone
  EventDelivery* events = nullptr;
  std::deque<OutgoingReply> waiting;  // the first is the one under way
  size_t sent = 0;                    // of the first one's pieces
  int under_way = 0;                  // pieces the page has not finished yet
  unsigned long long keys_given = 0;
};

// Main thread.
void deliver_reply(ReplyDelivery& d, OutgoingReply reply);
// Main thread: another document is shown; the long replies asked by the one before go no further.
void forget_earlier_page(ReplyDelivery& d);
// Main thread: the window is gone; the calls still waiting are let go unanswered.
void end_replies(ReplyDelivery& d);

}  // namespace tovenal_desktop_lib::shell
