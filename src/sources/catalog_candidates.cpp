/*
 * Asks the catalogue service for one page of candidates and turns the JSON reply into records,
 * with user-facing Spanish texts for the failures. fetch_candidate_page is the outer loop: it
 * reads the session token, calls request_candidate_page and repeats when the session has expired.
 * request_candidate_page is the inner loop, which repeats only while no reply arrives and hands a
 * successful body to read_candidate_page. The two loops multiply, so one fetch can send up to nine
 * requests. The waits between tries watch the client's cancel flag.
 */
#include "sources/catalog_candidates.hpp"

#include <chrono>
#include <optional>

#include "net/url.hpp"
#include "platform/clock.hpp"
#include "records/text.hpp"
#include "sources/catalog_service.hpp"

namespace tovenal_desktop_lib::sources {
namespace {

using std::chrono::milliseconds;

// Each kind other than "timeout" and "connect" gets the last text, which is how "send" reaches it.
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

constexpr const char* kUnreadable = "No se pudo leer la respuesta del catalogo remoto: respuesta invalida o incompleta (";

}  // namespace

// Items are turned into candidates as they are parsed, while "total" and "has_more" are read from
// the small reply left at the end.
Result<CandidatePage> read_candidate_page(std::string_view body) {
  CandidatePage page;
  std::optional<std::string> bad;
  records::JsonItemsReader reader{
      {"total", "has_more"},
      {"release_id", "master_id", "title", "artist", "year", "country", "uri", "thumb"},
      [&] {
        page.candidates.clear();
        bad.reset();
      },
      [&](json&& item) {
        // The first bad item decides the error; those after it are skipped, and the page fails as
        // a whole even if the others were fine.
        if (bad) return;
        auto candidate = records::read_hybrid_catalog_candidate(std::move(item));
        if (candidate) page.candidates.push_back(std::move(*candidate));
        else bad = candidate.error();
      }};
  auto reply = records::parse_json_items(body, reader);
  if (!reply) return fail(kUnreadable + reply.error() + ")");
  const json* items = records::json_member(*reply, "items");
  if (!items || !items->is_array()) return fail("El catalogo remoto respondio, pero no devolvio candidatos validos.");
  if (bad)
    return fail("No se pudieron interpretar los candidatos remotos: estructura de datos inesperada (" + *bad + ")");
  // Without a readable "total" the number of candidates in this page stands in for it.
  page.total = static_cast<int64_t>(page.candidates.size());
  if (const json* total = records::json_member(*reply, "total"))
    if (auto n = records::read_i64(*total)) page.total = *n;
  // Only a JSON true counts: 1 or "true" leaves has_more false.
  if (const json* more = records::json_member(*reply, "has_more")) page.has_more = more->is_boolean() && more->get<bool>();
  return page;
}


Result<CandidatePage> request_candidate_page(net::HttpClient& client, std::string_view catalog_api_url,
                                             int64_t offset, const std::string& session_token,
                                             const records::SearchFilters& filters) {
  const std::string base = catalog_service_base(catalog_api_url);
  // Checked before a request exists, so the token is not sent to an address that is refused.
  if (!net::token_address_allowed(base)) return fail(kMessageInsecureCatalogAddress);
  const std::string path = "/catalog/candidates?offset=" + std::to_string(offset) +
                           "&limit=" + std::to_string(kCandidatePageSize);
  std::string last_failure;
  for (int attempt = 1; attempt <= kCandidateAttempts; ++attempt) {
    net::HttpRequest request =
        catalog_service_request(base, path, records::write_search_filters_json(filters), session_token);
    request.max_body_bytes = kCandidatePageBodyCap;
    net::HttpOutcome out = net::http_send(client, request);
    if (out.failure == net::HttpFailure::Cancelled) return fail(ErrorKind::Cancelled, "cancelled");
    // Status 0 means that not even a status line came. A transfer that broke after the status is
    // treated as a reply and is not repeated.
    if (!out.ok() && out.status_received == 0) {
      last_failure = failure_text(out, attempt);
      // Waits 1.2 s after the first attempt and 2.4 s after the second; after the third there is
      // nothing left to wait for. A sleep that returns false was cut short by the cancel flag.
      if (attempt < kCandidateAttempts && !platform::sleep_for(milliseconds(attempt * 1200), client.options.cancel))
        return fail(ErrorKind::Cancelled, "cancelled");
      continue;
    }
    // A reply arrived: asking again would not change it. An error page is not quoted: it may
    // echo the request's headers, the session token among them.
    const long status = out.ok() ? out.response.status : out.status_received;
    // Comes before the general status check, so that an expired session keeps its own kind and
    // text.
    if (status == 401) return fail(ErrorKind::TokenRejected, status, kMessageSessionExpired);
    if (status < 200 || status > 299)
      return fail(ErrorKind::Internal, status,
                  "El catalogo remoto devolvio un error HTTP " + std::to_string(status) + ": " +
                  net::http_reason_phrase(status));
    // The status was a good one but the body failed to arrive whole or was refused. The error text
    // may hold parts of the exchange, so the token is taken out.
    if (!out.ok()) return fail(kUnreadable + net::without_secrets(out.error, {session_token}) + ")");
    auto page = read_candidate_page(out.response.body);
    if (!page) return fail(net::without_secrets(page.error(), {session_token}));
    return page;
  }
  // Reached only when all three attempts ended without a reply; the text is that of the last one.
  return fail(net::without_secrets(last_failure, {session_token}));
}

Result<CandidatePage> fetch_candidate_page(net::HttpClient& client, std::string_view catalog_api_url, int64_t offset,
                                           const records::SearchFilters& filters, const CandidateSession& session) {
  // Attempts 0, 1 and 2 make three requests at most, with waits of 2 s and 4 s between them.
  for (int attempt = 0;; ++attempt) {
    // Read on every round, since a renewal during the wait changes the token. A failed read ends
    // the fetch at once.
    TOVENAL_TRY(token, session.read_token());
    auto page = request_candidate_page(client, catalog_api_url, offset, token.text(), filters);
    // The expiry is recognised by its words: "sesion expiro" is part of kMessageSessionExpired,
    // and rewording that message without this test would stop the renewal.
    if (page || attempt >= 2 || page.error().find("sesion expiro") == std::string::npos) return page;
    if (session.announce_renewal) session.announce_renewal();
    if (!platform::sleep_for(milliseconds(2000 * attempt + 2000), client.options.cancel))
      return fail(ErrorKind::Cancelled, "cancelled");
  }
}

}  // namespace tovenal_desktop_lib::sources
