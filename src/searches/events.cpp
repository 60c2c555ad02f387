#include "searches/events.hpp"

namespace tovenal_desktop_lib {

void write_search_event_json(const SearchEvent& e, std::string& out) {
  out += "{\"search_id\":";
  records::write_string(e.search_id, out);
  out += ",\"event\":";
  records::write_string(e.event, out);
  out += ",\"payload\":";
  records::write_json(e.payload, out);
  out += '}';
}

void SearchEvents::emit(std::string_view event, json payload) const {
  SearchEvent e{search_id, std::string(event), std::move(payload)};
  std::string text;
  write_search_event_json(e, text);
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
  json p = json::object();
  p["found"] = found;
  if (message) p["message"] = std::move(*message);
  p["page"] = page;
  if (page_completed) p["page_completed"] = true;
  p["processed"] = processed;
  if (total_items) p["total_items"] = *total_items;
  p["total_pages"] = total_pages;
  events.status(std::move(p));
}

void SearchProgress::item(const records::DiscogsRelease& row) {
  ++found;
  json p = json::object();
  p["card"] = records::discogs_release_to_value(row);
  p["idx"] = found;
  events.item(std::move(p));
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
