/*
 * Writes the JSON replies by appending to a string, member by member, so the order of the
 * statements is the order of the keys. Strings and member names are escaped by
 * records::write_string, and parsed values go through records::write_json. Commas are placed by
 * hand: text_member leaves one behind, so the last member of an object has to be written with key
 * and write_string instead.
 */
#include "search_cache/replies.hpp"

namespace tovenal_desktop_lib::search_cache {
namespace {

void key(std::string& out, const char* k) {
  records::write_string(k, out);
  out += ':';
}

// Ends with a comma, so another member must follow.
void text_member(std::string& out, const char* k, const std::string& v) {
  key(out, k);
  records::write_string(v, out);
  out += ',';
}

}  // namespace

void write_saved_search_summary_json(const SavedSearchSummary& s, std::string& out) {
  out += '{';
  text_member(out, "id", s.id);
  text_member(out, "source", s.source);
  text_member(out, "label", s.label);
  text_member(out, "status", s.status);
  key(out, "resultCount");
  out += std::to_string(s.resultCount);
  out += ',';
  key(out, "favorite");
  out += s.favorite ? "true," : "false,";
  text_member(out, "createdAt", s.createdAt);
  // Written without a comma because it is the last member when counts is empty; the block below
  // then adds its own leading comma.
  key(out, "updatedAt");
  records::write_string(s.updatedAt, out);
  if (s.counts) {
    out += ',';
    key(out, "fetchedCount");
    out += std::to_string(s.counts->fetched);
    out += ',';
    key(out, "pendingCount");
    out += std::to_string(s.counts->pending);
  }
  out += '}';
}

std::string write_saved_search_summaries_json(const std::vector<SavedSearchSummary>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    write_saved_search_summary_json(list[i], out);
  }
  out += ']';
  return out;
}

// Commas go before each item except the first, so an empty list gives [] and two items give [a,b].
void write_saved_search_items(const std::vector<json>& items, std::string& out) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    records::write_json(items[i], out);
  }
  out += ']';
}

std::string write_saved_search_detail_json(const SavedSearchDetail& d) {
  std::string out = "{";
  text_member(out, "id", d.id);
  text_member(out, "source", d.source);
  text_member(out, "label", d.label);
  text_member(out, "status", d.status);
  key(out, "resumeState");
  records::write_json(d.resumeState, out);
  out += ',';
  key(out, "resultCount");
  out += std::to_string(d.resultCount);
  out += ',';
  key(out, "favorite");
  out += d.favorite ? "true," : "false,";
  text_member(out, "createdAt", d.createdAt);
  text_member(out, "updatedAt", d.updatedAt);
  key(out, "items");
  write_saved_search_items(d.items, out);
  out += '}';
  return out;
}

std::string write_seller_refresh_state_json(const SellerRefreshState& s) {
  std::string out = "{";
  text_member(out, "sellerUsername", s.sellerUsername);
  // Each number leaves a comma behind, which startedAt, written last, relies on.
  for (auto [k, v] : {std::pair{"nextPage", s.nextPage}, {"totalPages", s.totalPages}, {"seenCount", s.seenCount}}) {
    key(out, k);
    out += std::to_string(v);
    out += ',';
  }
  key(out, "startedAt");
  records::write_string(s.startedAt, out);
  out += '}';
  return out;
}

}  // namespace tovenal_desktop_lib::search_cache
