#include "window/event_delivery_gtk.hpp"

#include "shell/app.hpp"
#include "window/event_pieces.hpp"
#include "window/glib_owned.hpp"
#include "window/own_page_gtk.hpp"

namespace tovenal_desktop_lib::shell {
namespace {

// The page takes events in pieces of whole events, each a short task of its own so that the
// page draws and answers between them, and no more than four under way, so that the next
// pieces wait in the page while it takes one (two left it waiting for them). A page that falls
// behind lets the queue fill, and a full queue makes the emitting search wait.
constexpr int kPiecesInFlight = 4;

void schedule_delivery(EventDelivery& d);

// The page has taken a piece (or is gone): time for the next ones. What the call gives back,
// its value or its error, is ours to release.
void on_piece_taken(GObject* view, GAsyncResult* result, gpointer data) {
  GError* err = nullptr;
  platform::GObjectHandle<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &err));
  platform::GErrorHandle failed(err);
  schedule_delivery(*static_cast<EventDelivery*>(data));
}

void on_counted_piece_taken(GObject* view, GAsyncResult* result, gpointer data) {
  --static_cast<EventDelivery*>(data)->under_way;
  on_piece_taken(view, result, data);
}

// Hands the page one piece of events.
void send_piece(EventDelivery& d, std::string piece, bool counted) {
  if (!d.view || !own_page_shown(d.view)) return;
  if (counted) ++d.under_way;
  BridgeArgument args[] = {{"batch", std::move(piece)}};
  call_in_bridge(d.view, "if (window.__tovenalDeliver) window.__tovenalDeliver(batch);", args,
                 counted ? on_counted_piece_taken : on_piece_taken, &d);
}

// The next piece: from what the main thread took from the queue, else from the queue.
bool take_piece(EventDelivery& d, std::string& piece) {
  if (d.taken_at >= d.taken.size()) {
    d.taken_at = 0;
    if (!d.events.take(d.taken)) {
      d.taken.clear();
      return false;
    }
  }
  return next_piece(d.taken, d.taken_at, kPieceBytes, piece);
}

void deliver_pieces(EventDelivery& d) {
  std::string piece;
  while (d.under_way < kPiecesInFlight && take_piece(d, piece)) send_piece(d, std::move(piece), true);
}

// The next pieces go when the main loop has nothing more urgent: the page's calls, input and
// drawing are never kept waiting behind a stream of events.
void schedule_delivery(EventDelivery& d) {
  if (d.source) return;
  d.source = call_when_idle(
      [&d] {
        d.source = 0;
        deliver_pieces(d);
      },
      G_PRIORITY_LOW);
}

void send_taken(EventDelivery& d) {
  std::string piece;
  while (next_piece(d.taken, d.taken_at, kPieceBytes, piece)) send_piece(d, std::move(piece), false);
}

}  // namespace

// The texts go as the arguments of the call: strings handed over as values, which the engine
// neither lexes nor compiles, and a body that stays the same, compiled once.
void call_in_bridge(WebKitWebView* view, std::string_view body, std::span<BridgeArgument> args, GAsyncReadyCallback done,
                    gpointer data) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (auto& [name, text] : args) {
    // The GVariant form of a string is its bytes and a NUL; each text is ASCII.
    text += '\0';
    auto bytes = bytes_taking(std::move(text));
    g_variant_builder_add(&builder, "{sv}", name, g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes.get(), TRUE));
  }
  // The call only reads its arguments and never sinks them: a floating value handed over
  // would never be freed, and the texts with it.
  platform::GHandle<GVariant, g_variant_unref> arguments(g_variant_ref_sink(g_variant_builder_end(&builder)));
  webkit_web_view_call_async_javascript_function(view, body.data(), static_cast<gssize>(body.size()), arguments.get(),
                                                 kBridgeWorld, nullptr, nullptr, done, data);
}

// Whatever is under way: the rest of what was taken, then the queue as it is. Events pushed
// meanwhile wait their turn, or a fast emitter would keep this going, and a reply behind it,
// for as long as it emits.
void deliver_queued(EventDelivery& d) {
  send_taken(d);
  d.taken_at = 0;
  if (!d.events.take(d.taken)) d.taken.clear();
  send_taken(d);
}

bool deliver_event(EventDelivery& d, std::string_view name, const std::string& payload_json) {
  thread_local std::string head;  // reused, as a search emits a great many
  write_event_envelope_head(name, head);
  if (on_main_thread()) {
    // The main thread never waits for the queue: what was queued goes first, then this event.
    deliver_queued(d);
    std::string event = head + payload_json + std::string(kEventEnvelopeTail) + '\n', piece;
    for (size_t at = 0; next_piece(event, at, kPieceBytes, piece);) send_piece(d, std::move(piece), false);
    return true;
  }
  if (d.events.push({head, payload_json, kEventEnvelopeTail}, false)) run_on_main([&d] { schedule_delivery(d); });
  return true;
}

void end_delivery(EventDelivery& d) {
  d.view = nullptr;
  // Emitters waiting for room go on.
  d.events.abandon();
}

}  // namespace tovenal_desktop_lib::shell
