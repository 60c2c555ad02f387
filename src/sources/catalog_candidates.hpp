#pragma once
// The catalogue service's candidates endpoint: one page of candidate releases for the user's
// filters, asked for with the session token, with its retries and the session renewal.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.hpp"
#include "platform/result.hpp"
#include "platform/secret.hpp"
#include "records/catalog_records.hpp"
#include "records/search_filters.hpp"
#include "sources/catalog_service.hpp"

namespace tovenal_desktop_lib::sources {

inline constexpr int64_t kCandidatePageSize = 500;
inline constexpr int kCandidateAttempts = 3;

inline constexpr const char* kMessageSessionExpired =
    "Tu sesion expiro. Cierra sesion y vuelve a entrar para seguir buscando.";
// A page of 500 candidates is some 150 KiB; the cap leaves room for long titles and members
// the search does not read.
inline constexpr size_t kCandidatePageBodyCap = 8u << 20;

struct CandidatePage {
  std::vector<records::HybridCatalogCandidate> candidates;
  int64_t total = 0;
  bool has_more = false;
};

// A reply body read as a page, one candidate at a time (the whole reply is never held as a
// JSON value); fails with the user's text.
Result<CandidatePage> read_candidate_page(std::string_view body);

// One page at `offset`: up to three attempts when no reply arrives, none once one has. Ends
// at once as ErrorKind::Cancelled when the client's cancel flag is set.
Result<CandidatePage> request_candidate_page(net::HttpClient& client, std::string_view catalog_api_url,
                                             int64_t offset, const std::string& session_token,
                                             const records::SearchFilters& filters);

// What the page fetch needs from its search: the current session token (read afresh before
// every try; a token unfit for a header is refused there) and the renewal notice for the interface, sent before each wait.
struct CandidateSession {
  std::function<Result<platform::Secret>()> read_token;
  std::function<void()> announce_renewal;
};

// `request_candidate_page` with the session renewed up to twice when it expired.
Result<CandidatePage> fetch_candidate_page(net::HttpClient& client, std::string_view catalog_api_url, int64_t offset,
                                           const records::SearchFilters& filters, const CandidateSession& session);

}  // namespace tovenal_desktop_lib::sources
