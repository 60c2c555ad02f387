#pragma once
// Inside the net floor only: the setup of one libcurl easy transfer that the single-request
// client and the multi runner share (schemes, redirects, CA file, body cap, header reading).
#include <curl/curl.h>

#include "net/http_client.hpp"

namespace tovenal_desktop_lib::net::detail {

CURLcode global_init();
// How often a transfer with a cancel flag looks at it, also while nothing arrives.
inline constexpr int kCancelCheckMs = 200;

// Header text may not carry line breaks or other controls: they would split the request.
bool fit_for_header(std::string_view s);

struct HeaderList {
  curl_slist* list = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  // Lines may carry a credential: each is wiped before it is freed.
  ~HeaderList();
  bool add(const std::string& line);
};

// The state of one transfer; the easy handle points into it, so it stays put until the end.
struct EasyTransfer {
  HttpOutcome out;
  std::string url;
  size_t max_body = 0;
  size_t received = 0;
  bool too_large = false;
  const std::atomic<bool>* cancel = nullptr;
  std::function<bool(std::string_view)> sink;
  bool sink_refused = false;
  HeaderList headers;
  char errbuf[CURL_ERROR_SIZE] = {0};
};

// Checks the request and sets the handle up for it. False when the request is refused; the
// outcome then holds the reason.
bool prepare_easy(CURL* curl, const HttpClientOptions& options, const HttpRequest& request, EasyTransfer& t);
// Fills the outcome once the transfer ended with `code`, and detaches the handle from `t`.
void finish_easy(CURL* curl, CURLcode code, EasyTransfer& t);

}  // namespace tovenal_desktop_lib::net::detail
