// The catalogue service's candidates reply, read one candidate at a time: it must agree with
// reading the whole reply as one JSON value, and what it gives must write as valid JSON.
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "records/catalog_records.hpp"
#include "sources/catalog_candidates.hpp"

using namespace tovenal_desktop_lib;

namespace {

// The same reply read whole, with the same texts.
Result<sources::CandidatePage> read_whole(std::string_view body) {
  auto reply = records::parse_json(body);
  if (!reply)
    return fail("No se pudo leer la respuesta del catalogo remoto: respuesta invalida o incompleta (" +
                reply.error() + ")");
  const json* items = records::json_member(*reply, "items");
  if (!items || !items->is_array()) return fail("El catalogo remoto respondio, pero no devolvio candidatos validos.");
  auto candidates = records::collect_hybrid_candidates(*items);
  if (!candidates)
    return fail("No se pudieron interpretar los candidatos remotos: estructura de datos inesperada (" +
                candidates.error() + ")");
  sources::CandidatePage page;
  page.candidates = std::move(*candidates);
  page.total = static_cast<int64_t>(page.candidates.size());
  if (const json* total = records::json_member(*reply, "total"))
    if (auto n = records::read_i64(*total)) page.total = *n;
  if (const json* more = records::json_member(*reply, "has_more")) page.has_more = more->is_boolean() && more->get<bool>();
  return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto streamed = sources::read_candidate_page(body);
  auto whole = read_whole(body);
  if (streamed.ok() != whole.ok()) fuzz::broken("streamed and whole readings disagree", body);
  if (!streamed) {
    if (streamed.error() != whole.error()) fuzz::broken("the failure texts differ", streamed.error());
    fuzz::check_text(streamed.error());
    return 0;
  }
  if (streamed->candidates != whole->candidates || streamed->total != whole->total ||
      streamed->has_more != whole->has_more)
    fuzz::broken("streamed and whole pages differ", body);
  for (const auto& c : streamed->candidates) {
    fuzz::check_text(c.title);
    fuzz::check_text(c.uri);
  }
  return 0;
}
