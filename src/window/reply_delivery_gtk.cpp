#include "window/reply_delivery_gtk.hpp"

#include "window/event_pieces.hpp"
#include "window/reply_pieces.hpp"
#include "window/own_page_gtk.hpp"

namespace tovenal_desktop_lib::shell {
namespace {

using platform::GErrorHandle;
using platform::GObjectHandle;

// As with events: a few pieces under way, so that the page takes the next at once and the main
// loop still runs between them.
constexpr int kPiecesInFlight = 4;

void go_on(ReplyDelivery& d);

void on_reply_piece_taken(GObject* view, GAsyncResult* result, gpointer data) {
  GError* err = nullptr;
  GObjectHandle<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &err));
  GErrorHandle failed(err);
  auto& d = *static_cast<ReplyDelivery*>(data);
  --d.under_way;
  go_on(d);
}

void answer(const OutgoingReply& r, const std::string& text) {
  GObjectHandle<JSCValue> v(jsc_value_new_string(r.call->context.get(), text.c_str()));
  webkit_script_message_reply_return_value(r.call->reply.get(), v.get());
}

// The first reply's pieces, as many as may be under way; once the page has all of them, the
// answer that names them, and on to the next reply.
void go_on(ReplyDelivery& d) {
  while (!d.waiting.empty()) {
    OutgoingReply& r = d.waiting.front();
    if (r.pieces.empty()) {
      answer(r, r.text);
    } else if (d.view && own_page_shown(d.view)) {
      for (; d.sent < r.pieces.size() && d.under_way < kPiecesInFlight; ++d.sent) {
        ++d.under_way;
        BridgeArgument args[] = {{"key", r.key}, {"piece", std::move(r.pieces[d.sent])}};
        call_in_bridge(d.view, "if (window.__tovenalReplyPiece) window.__tovenalReplyPiece(key, piece);", args,
                       on_reply_piece_taken, &d);
      }
      if (d.sent < r.pieces.size() || d.under_way > 0) return;
      answer(r, "{\"pieces\":\"" + r.key + "\"}");
    } else if (d.under_way > 0) {
      return;  // the pieces already sent come back first
    }
    // A long reply to a page that is no longer ours goes unanswered: that page asked it.
    d.waiting.pop_front();
    d.sent = 0;
  }
}

}  // namespace

HeldCall hold_call(JSCValue* value, WebKitScriptMessageReply* reply) {
  return std::make_shared<PendingCall>(
      PendingCall{decltype(PendingCall::reply)(webkit_script_message_reply_ref(reply)),
                  GObjectHandle<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))))});
}

OutgoingReply outgoing_reply(HeldCall call, std::string envelope) {
  OutgoingReply r;
  r.call = std::move(call);
  if (envelope.size() <= kPieceBytes) r.text = std::move(envelope);
  else r.pieces = reply_pieces(envelope, kPieceBytes);
  return r;
}

void deliver_reply(ReplyDelivery& d, OutgoingReply reply) {
  if (!reply.pieces.empty()) reply.key = std::to_string(++d.keys_given);
  // Events emitted before the reply reach the page before it.
  if (d.events) deliver_queued(*d.events);
  d.waiting.push_back(std::move(reply));
  if (d.waiting.size() == 1) go_on(d);
}

void forget_earlier_page(ReplyDelivery& d) {
  if (!d.waiting.empty() && !d.waiting.front().pieces.empty()) d.sent = 0;
  std::erase_if(d.waiting, [](const OutgoingReply& r) { return !r.pieces.empty(); });
}

void end_replies(ReplyDelivery& d) {
  d.view = nullptr;
  if (d.under_way == 0) d.waiting.clear();
}

}  // namespace tovenal_desktop_lib::shell
