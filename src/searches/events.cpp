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

namespace {
void emit_named(const shell::AppHandle& app, std::string_view name, std::string_view search_id,
                std::string_view event, json payload) {
  SearchEvent e{std::string(search_id), std::string(event), std::move(payload)};
  std::string text;
  write_search_event_json(e, text);
  (void)app.emit(name, text);
}
}  // namespace

void emit_discogs_search_event(const shell::AppHandle& app, std::string_view search_id, std::string_view event,
                               json payload) {
  emit_named(app, "discogs-search", search_id, event, std::move(payload));
}

void emit_bandcamp_search_event(const shell::AppHandle& app, std::string_view search_id, std::string_view event,
                                json payload) {
  emit_named(app, "bandcamp-search", search_id, event, std::move(payload));
}

}  // namespace tovenal_desktop_lib
