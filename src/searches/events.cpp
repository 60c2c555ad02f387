/*
 * Writes search events as compact JSON and hands them to the interface on the channel of their
 * search. All events share one envelope writer, and those that are sent also share a text buffer
 * per thread. The progress methods build their payloads from the running counters, so a caller
 * must update these before it reports. The end payload is only built here; sending it is left to
 * whoever runs the search.
 */
#include "searches/events.hpp"

namespace tovenal_desktop_lib {

namespace {

// {"search_id":..,"event":..,"payload": PAYLOAD}, the payload appended by `write_payload`.
template <class Write>
void write_event(std::string_view search_id, std::string_view event, std::string& out, Write&& write_payload) {
  // The id and event name are escaped, but the payload goes in as written. The callback must
  // therefore append exactly one JSON value and leave the text before it alone.
  out += "{\"search_id\":";
  records::write_string(search_id, out);
  out += ",\"event\":";
  records::write_string(event, out);
  out += ",\"payload\":";
  write_payload(out);
  out += '}';
}

// The payload is written straight into the event's text, which is reused: a stream of rows
// would otherwise copy each payload once more and allocate one text per event.
template <class Write>
void emit_written(const SearchEvents& e, std::string_view event, Write&& write_payload) {
  // One buffer per thread keeps searches on different threads from mixing their texts. A payload
  // writer must not emit an event itself, as that would clear the text being built.
  thread_local std::string text;
  text.clear();
  write_event(e.search_id, event, text, write_payload);
  (void)e.app.emit(e.channel, text);
}

}  // namespace

// Appends without clearing, so the caller decides what `out` already holds.
void write_search_event_json(const SearchEvent& e, std::string& out) {
  write_event(e.search_id, e.event, out, [&](std::string& o) { records::write_json(e.payload, o); });
}

void SearchEvents::emit(std::string_view event, json payload) const {
  emit_written(*this, event, [&](std::string& o) { records::write_json(payload, o); });
}

// The text is not parsed or checked: anything but one complete JSON value would break the whole
// event.
void SearchEvents::emit_text(std::string_view event, std::string_view payload_json) const {
  emit_written(*this, event, [&](std::string& o) { o += payload_json; });
}

// A failure uses the same "done" event as a normal end, so a listener tells them apart by
// "reason".
void SearchEvents::fail(std::string_view message) const {
  json p = json::object();
  p["message"] = message;
  p["reason"] = "error";
  done(std::move(p));
}

void emit_discogs_search_event(const shell::AppHandle& app, std::string_view search_id, std::string_view event,
                               json payload) {
  SearchEvents{app, std::string(search_id), kDiscogsSearchChannel}.emit(event, std::move(payload));
}

void emit_bandcamp_search_event(const shell::AppHandle& app, std::string_view search_id, std::string_view event,
                                json payload) {
  SearchEvents{app, std::string(search_id), kBandcampSearchChannel}.emit(event, std::move(payload));
}

// Optional keys are left out rather than sent as null or false. With 2 found, 50 processed and
// page 1 of 7 the payload is {"found":2,"page":1,"processed":50,"total_pages":7}. A new key has to
// be written at its sorted place.
void SearchProgress::status(int64_t page, int64_t total_pages, std::optional<std::string_view> message,
                            bool page_completed) const {
  // Written directly, keys in byte order: one of these follows every streamed row.
  emit_written(events, "status", [&](std::string& p) {
    p += "{\"found\":";
    records::write_int(found, p);
    if (message) {
      p += ",\"message\":";
      records::write_string(*message, p);
    }
    p += ",\"page\":";
    records::write_int(page, p);
    if (page_completed) p += ",\"page_completed\":true";
    p += ",\"processed\":";
    records::write_int(processed, p);
    if (total_items) {
      p += ",\"total_items\":";
      records::write_int(*total_items, p);
    }
    p += ",\"total_pages\":";
    records::write_int(total_pages, p);
    p += '}';
  });
}

// Counting comes first, so the first row carries idx 1.
void SearchProgress::item(const records::DiscogsRelease& row) {
  ++found;
  send_item(row);
}

// Takes idx from `found` as it stands; two calls without a count between them would send the same
// idx.
void SearchProgress::send_item(const records::DiscogsRelease& row) const {
  emit_written(events, "item", [&](std::string& p) {
    p += "{\"card\":";
    records::write_discogs_release_json(row, p);
    p += ",\"idx\":";
    records::write_int(found, p);
    p += '}';
  });
}

// Sends nothing and changes no counter. "unchecked" is absent, not 0, when no count was ever
// started.
SearchEnd SearchProgress::end(std::string_view reason, std::optional<std::string> message) const {
  json p = json::object();
  p["found"] = found;
  if (message) p["message"] = std::move(*message);
  p["processed"] = processed;
  p["reason"] = reason;
  if (unchecked) p["unchecked"] = *unchecked;
  return SearchEnd{std::move(p)};
}

}  // namespace tovenal_desktop_lib
