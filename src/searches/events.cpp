#include "searches/events.hpp"

namespace tovenal_desktop_lib {

namespace {

void write_event(std::string_view search_id, std::string_view event, std::string_view payload_json, std::string& out) {
  out += "{\"search_id\":";
  records::write_string(search_id, out);
  out += ",\"event\":";
  records::write_string(event, out);
  out += ",\"payload\":";
  out += payload_json;
  out += '}';
}

}  // namespace

void write_search_event_json(const SearchEvent& e, std::string& out) {
  std::string payload;
  records::write_json(e.payload, payload);
  write_event(e.search_id, e.event, payload, out);
}

void SearchEvents::emit(std::string_view event, json payload) const {
  std::string text;
  records::write_json(payload, text);
  emit_text(event, text);
}

void SearchEvents::emit_text(std::string_view event, std::string_view payload_json) const {
  // Reused: a stream of rows would otherwise allocate and free one of these per event.
  thread_local std::string text;
  text.clear();
  write_event(search_id, event, payload_json, text);
  (void)app.emit(channel, text);
}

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

void SearchProgress::status(int64_t page, int64_t total_pages, std::optional<std::string> message,
                            bool page_completed) const {
  // Written directly, keys in byte order: one of these follows every streamed row.
  thread_local std::string p;
  p = "{\"found\":";
  p += std::to_string(found);
  if (message) {
    p += ",\"message\":";
    records::write_string(*message, p);
  }
  p += ",\"page\":" + std::to_string(page);
  if (page_completed) p += ",\"page_completed\":true";
  p += ",\"processed\":" + std::to_string(processed);
  if (total_items) p += ",\"total_items\":" + std::to_string(*total_items);
  p += ",\"total_pages\":" + std::to_string(total_pages) + "}";
  events.emit_text("status", p);
}

void SearchProgress::item(const records::DiscogsRelease& row) {
  ++found;
  thread_local std::string p;
  p = "{\"card\":";
  records::write_discogs_release_json(row, p);
  p += ",\"idx\":" + std::to_string(found) + "}";
  events.emit_text("item", p);
}

void SearchProgress::done(std::string_view reason, std::optional<std::string> message) const {
  json p = json::object();
  p["found"] = found;
  if (message) p["message"] = std::move(*message);
  p["processed"] = processed;
  p["reason"] = reason;
  events.done(std::move(p));
}

}  // namespace tovenal_desktop_lib
