#pragma once
#include <string>
#include <string_view>

#include "records/json.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib {

struct SearchEvent {
  std::string search_id;
  std::string event;  // "item", "status" or "done"
  json payload;
};

// Appends {"search_id":..,"event":..,"payload":..} in compact form.
void write_search_event_json(const SearchEvent& e, std::string& out);

// Deliver one event to the interface; a failed delivery is dropped and the job goes on.
void emit_discogs_search_event(const shell::AppHandle& app, std::string_view search_id, std::string_view event,
                               json payload);
void emit_bandcamp_search_event(const shell::AppHandle& app, std::string_view search_id, std::string_view event,
                                json payload);

}  // namespace tovenal_desktop_lib
