#include "sources/catalog_candidates.hpp"

#include <glib.h>

#include <chrono>

#include "platform/clock.hpp"
#include "platform/credentials.hpp"
#include "records/text.hpp"
#include "sources/catalog_service.hpp"

namespace tovenal_desktop_lib::sources {
namespace {

using std::chrono::milliseconds;

std::string attempt_text(std::string_view kind, int attempt) {
  std::string n = std::to_string(attempt) + "/3";
  if (kind == "timeout")
    return "No se pudo consultar el catalogo remoto: timeout en el intento " + n +
           ". El servidor respondio demasiado lento.";
  if (kind == "connect")
    return "No se pudo consultar el catalogo remoto: fallo de conexion en el intento " + n +
           ". Revisa el servidor remoto o la red.";
  return "No se pudo consultar el catalogo remoto: request invalida en el intento " + n + ".";
}

std::string failure_text(const net::HttpOutcome& out, int attempt) {
  switch (out.failure) {
    case net::HttpFailure::Timeout: return attempt_text("timeout", attempt);
    case net::HttpFailure::Connect: return attempt_text("connect", attempt);
    case net::HttpFailure::Send: return attempt_text("send", attempt);
    default:
      return "No se pudo consultar el catalogo remoto en el intento " + std::to_string(attempt) + "/3: " + out.error;
  }
}

// The body as readable text: invalid UTF-8 replaced, and a long page cut on a character.
std::string quoted_body(const std::string& body) {
  gchar* valid = g_utf8_make_valid(body.data(), static_cast<gssize>(body.size()));
  std::string text = valid ? valid : "";
  g_free(valid);
  if (text.size() <= kQuotedBodyLimit) return text;
  size_t cut = kQuotedBodyLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "…";
}

Result<CandidatePage> read_page(const json& reply) {
  const json* items = nullptr;
  if (reply.is_object())
    if (auto it = reply.find("items"); it != reply.end() && it->is_array()) items = &*it;
  if (!items) return fail("El catalogo remoto respondio, pero no devolvio candidatos validos.");
  auto candidates = records::collect_hybrid_candidates(*items);
  if (!candidates)
    return fail("No se pudieron interpretar los candidatos remotos: estructura de datos inesperada (" +
                candidates.error() + ")");
  CandidatePage page;
  page.candidates = std::move(*candidates);
  page.total = static_cast<int64_t>(page.candidates.size());
  if (auto it = reply.find("total"); it != reply.end())
    if (auto total = records::read_i64(*it)) page.total = *total;
  if (auto it = reply.find("has_more"); it != reply.end()) page.has_more = it->is_boolean() && it->get<bool>();
  return page;
}

}  // namespace

Result<CandidatePage> request_candidate_page(net::HttpClient& client, std::string_view catalog_api_url,
                                             int64_t offset, const std::string& session_token,
                                             const records::SearchFilters& filters) {
  const std::string base = catalog_service_base(catalog_api_url);
  if (!catalog_address_allowed(base)) return fail(kMessageInsecureCatalogAddress);
  const std::string path = "/catalog/candidates?offset=" + std::to_string(offset) +
                           "&limit=" + std::to_string(kCandidatePageSize);
  std::string last_failure;
  for (int attempt = 1; attempt <= kCandidateAttempts; ++attempt) {
    net::HttpRequest request =
        catalog_service_request(base, path, records::write_search_filters_json(filters), session_token);
    net::HttpOutcome out = net::http_send(client, request);
    platform::wipe(request.headers.front().second);
    if (!out.ok() && out.status_received == 0) {
      last_failure = failure_text(out, attempt);
      if (attempt < kCandidateAttempts) platform::sleep_for(milliseconds(attempt * 1200));
      continue;
    }
    // A reply arrived: asking again would not change it.
    const long status = out.ok() ? out.response.status : out.status_received;
    if (status == 401) return fail(ErrorKind::TokenRejected, kMessageSessionExpired);
    if (status < 200 || status > 299)
      return fail("El catalogo remoto devolvio un error HTTP " + std::to_string(status) + ": " +
                  quoted_body(out.ok() ? out.response.body : std::string()));
    if (!out.ok())
      return fail("No se pudo leer la respuesta del catalogo remoto: respuesta invalida o incompleta (" + out.error +
                  ")");
    auto reply = records::parse_json(out.response.body);
    if (!reply)
      return fail("No se pudo leer la respuesta del catalogo remoto: respuesta invalida o incompleta (" +
                  reply.error() + ")");
    return read_page(*reply);
  }
  return fail(last_failure);
}

Result<CandidatePage> fetch_candidate_page(net::HttpClient& client, std::string_view catalog_api_url, int64_t offset,
                                           const records::SearchFilters& filters, const CandidateSession& session) {
  for (int attempt = 0;; ++attempt) {
    TOVENAL_TRY(token, session.read_token());
    auto page = request_candidate_page(client, catalog_api_url, offset, token, filters);
    platform::wipe(token);
    if (page || attempt >= 2 || page.error().find("sesion expiro") == std::string::npos) return page;
    if (session.announce_renewal) session.announce_renewal();
    platform::sleep_for(milliseconds(2000 * attempt + 2000));
  }
}

}  // namespace tovenal_desktop_lib::sources
