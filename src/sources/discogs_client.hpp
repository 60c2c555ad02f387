#pragma once
// The one way the search jobs read the Discogs web API: one GET with the user's token, retries
// with back-off, the service's rate-limit replies obeyed, and a pause after every success.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.hpp"
#include "records/json.hpp"

namespace tovenal_desktop_lib::sources {

using QueryParams = std::vector<net::Header>;

inline constexpr uint32_t kDiscogsAttempts = 6;
// The cap on every reply of the API. The largest are releases with long track and credit
// lists, a few hundred KiB at most; a search, versions or inventory page stays well below.
inline constexpr size_t kDiscogsReleaseBodyCap = 4u << 20;

inline constexpr const char* kMessageNoAnswer = "Discogs no respondio correctamente.";
inline constexpr const char* kMessageTimeout =
    "Timeout al conectar con Discogs. Revisa la red o vuelve a intentarlo en unos segundos.";
inline constexpr const char* kMessage401 = "Token de Discogs invalido o no autorizado (401).";
inline constexpr const char* kMessage403 =
    "Discogs rechazo el token o la peticion (403). Revisa permisos y estado de la cuenta.";
inline constexpr const char* kMessageBadToken =
    "El token de Discogs guardado contiene caracteres de control; guardalo de nuevo en Settings.";
inline constexpr const char* kMessageInsecureDiscogsAddress =
    "TOVENAL_DISCOGS_API_URL no es valida: el token de Discogs solo va a una direccion https:// (http:// solo "
    "para una direccion local).";

// Whether the address lies on the API's own scheme, host and port, so the token may go there.
bool is_discogs_api_address(std::string_view address, std::string_view base);

// The pause that a 429 asks for: 60 s when the header is unusable, else clamped to 15..120 s.
std::chrono::milliseconds retry_after_wait(std::optional<std::string_view> header);
// The pause after a success: 5 s when fewer than 4 requests are left, else 1.05 s.
std::chrono::milliseconds pacing_pause(std::optional<std::string_view> remaining);

// One GET of `address` (with `query` appended when given). The reply's JSON, or the message
// for the user; a refused token, or an address the token may not go to (net::token_address_allowed),
// fails as ErrorKind::TokenRejected, a run of timeouts as
// Timeout, no connection as Unreachable, server failures and rate limits through every attempt
// as Unavailable (none of these three is an answer about the address). All pauses go through the process clock and end
// within a second once `cancel` is set (then the kind is Cancelled).
Result<json> discogs_get(net::HttpClient& client, const std::string& address, const std::string& token,
                         const std::optional<QueryParams>& query, uint32_t max_attempts,
                         const std::atomic<bool>* cancel = nullptr);

}  // namespace tovenal_desktop_lib::sources
