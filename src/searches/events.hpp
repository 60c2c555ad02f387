#pragma once
// The two search channels to the interface, and the emitters every search job uses on them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/discogs_release.hpp"
#include "records/json.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib {

inline constexpr std::string_view kDiscogsSearchChannel = "discogs-search";
inline constexpr std::string_view kBandcampSearchChannel = "bandcamp-search";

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

// One search's events on its channel.
struct SearchEvents {
  shell::AppHandle app;
  std::string search_id;
  std::string_view channel = kDiscogsSearchChannel;

  void item(json payload) const { emit("item", std::move(payload)); }
  void status(json payload) const { emit("status", std::move(payload)); }
  void done(json payload) const { emit("done", std::move(payload)); }
  // The error end: {"message": .., "reason": "error"}.
  void fail(std::string_view message) const;
  void emit(std::string_view event, json payload) const;
  // The same with the payload already written as JSON text.
  void emit_text(std::string_view event, std::string_view payload_json) const;
};

// How a search that did not fail ended: the payload of its one "done", which the job frame sends.
struct SearchEnd {
  json payload;
};

inline constexpr std::string_view kCancelledReason = "cancelled";

// The counters that the Discogs-side searches report in their status and done events.
struct SearchProgress {
  SearchEvents events;
  int64_t found = 0;
  int64_t processed = 0;
  // Searches that know how many candidates there are in all report it in every status.
  std::optional<int64_t> total_items = std::nullopt;
  // The re-check of saved listings counts those it could not check, and reports it at its end.
  std::optional<int64_t> unchecked = std::nullopt;

  // {"found", "message" (when given), "page", "page_completed" (when set), "processed",
  //  "total_items" (when known), "total_pages"}
  void status(int64_t page, int64_t total_pages, std::optional<std::string_view> message = std::nullopt,
              bool page_completed = false) const;
  // Counts the row as found and sends {"card": the row, "idx": found}.
  void item(const records::DiscogsRelease& row);
  // The same for a row already counted in `found`.
  void send_item(const records::DiscogsRelease& row) const;
  // {"found", "message" (when given), "processed", "reason", "unchecked" (when counted)}
  SearchEnd end(std::string_view reason, std::optional<std::string> message = std::nullopt) const;
};

}  // namespace tovenal_desktop_lib
