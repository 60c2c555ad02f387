// The catalogue service's by-ids reply, read one record at a time: it must agree with reading
// the whole reply as one JSON value.
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "records/catalog_records.hpp"
#include "sources/catalog_releases_by_ids.hpp"

using namespace tovenal_desktop_lib;

// Runs both readings on the same bytes and aborts at the first disagreement, so the whole-value
// reading serves as the reference for the streamed one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto streamed = sources::read_catalog_releases_reply(body);
  auto reply = records::parse_json(body);
  // Points into reply, which must outlive it; null when the parse failed or there is no such
  // member.
  const json* items = reply ? records::json_member(*reply, "items") : nullptr;
  if (!reply || !items || !items->is_array()) {
    if (streamed) fuzz::broken("a reply without a list of records was read", body);
    // Error texts are compared only for unparsable JSON; for a valid reply without a list, failing
    // is enough.
    if (!reply && streamed.error() != reply.error()) fuzz::broken("the parse errors differ", streamed.error());
    return 0;
  }
  auto whole = records::collect_catalog_release_map_from_json(items->get<json::array_t>());
  if (streamed.ok() != whole.ok()) fuzz::broken("streamed and whole readings disagree", body);
  if (!streamed) {
    fuzz::check_text(streamed.error());
    return 0;
  }
  if (*streamed != *whole) fuzz::broken("streamed and whole records differ", body);
  for (const auto& [id, r] : *streamed) {
    // The map key must repeat the record's own id.
    if (id != r.release_id) fuzz::broken("a record under another id", body);
    fuzz::check_text(r.title);
  }
  return 0;
}
