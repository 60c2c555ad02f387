/*
 * Runs many HTTP transfers side by side on one libcurl multi handle, within the caller's own
 * thread. http_multi_add prepares a transfer and gives back its id; http_multi_run drives those
 * under way and hands over the outcomes of the ones that ended. Requests refused at the start wait
 * in a list and come out of the next run like the rest, so callers look for failures in one place.
 * The data moves only while http_multi_run is being called.
 */
#include "net/http_multi.hpp"

#include <algorithm>
#include <map>

#include "net/easy_setup.hpp"

namespace tovenal_desktop_lib::net {

struct HttpMultiHandle {
  struct Transfer {
    CURL* curl = nullptr;
    // The easy handle points in here, so each Transfer lives behind a unique_ptr and keeps its
    // address when it moves into the map.
    detail::EasyTransfer state;
  };
  CURLM* multi = nullptr;
  TransferId next_id = 1;
  std::map<TransferId, std::unique_ptr<Transfer>> running;
  std::vector<FinishedTransfer> refused;  // ended before they started

  ~HttpMultiHandle() {
    for (auto& [id, t] : running) {
      // Handles leave the multi handle and are closed before the map frees the states they point
      // into.
      curl_multi_remove_handle(multi, t->curl);
      curl_easy_cleanup(t->curl);
    }
    if (multi) curl_multi_cleanup(multi);
  }
};

HttpMulti::HttpMulti() = default;
HttpMulti::HttpMulti(HttpMulti&&) noexcept = default;
HttpMulti& HttpMulti::operator=(HttpMulti&&) noexcept = default;
HttpMulti::~HttpMulti() = default;

Result<HttpMulti> make_http_multi(HttpClientOptions options) {
  // The same checks as the single-request client's, so both refuse the same options.
  TOVENAL_CHECK(make_http_client(options));
  HttpMulti m;
  m.handle = std::make_unique<HttpMultiHandle>();
  m.handle->multi = curl_multi_init();
  if (!m.handle->multi) return fail("error building the HTTP client: curl_multi_init failed");
  m.options = std::move(options);
  return m;
}

// Gives an id even when the request is refused; the reason then arrives as that id's outcome.
TransferId http_multi_add(HttpMulti& multi, const HttpRequest& request) {
  HttpMultiHandle& h = *multi.handle;
  TransferId id = h.next_id++;
  auto t = std::make_unique<HttpMultiHandle::Transfer>();
  auto refuse = [&](std::string why) {
    FinishedTransfer f{id, {}};
    f.outcome.failure = HttpFailure::Other;
    f.outcome.error = "error building request for url (" + request.url + "): " + why;
    h.refused.push_back(std::move(f));
    return id;
  };
  t->curl = curl_easy_init();
  if (!t->curl) return refuse("curl_easy_init failed");
  if (!detail::prepare_easy(t->curl, multi.options, request, t->state)) {
    curl_easy_cleanup(t->curl);
    h.refused.push_back({id, std::move(t->state.out)});
    return id;
  }
  // The id travels with the easy handle, so http_multi_run can find the transfer again from
  // libcurl's message.
  curl_easy_setopt(t->curl, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
  if (curl_multi_add_handle(h.multi, t->curl) != CURLM_OK) {
    curl_easy_cleanup(t->curl);
    return refuse("curl_multi_add_handle failed");
  }
  h.running.emplace(id, std::move(t));
  return id;
}

size_t http_multi_in_flight(const HttpMulti& multi) {
  // Refused requests count too, so a caller that runs until this is 0 receives their outcomes as
  // well.
  return multi.handle->running.size() + multi.handle->refused.size();
}

std::vector<FinishedTransfer> http_multi_run(HttpMulti& multi, std::chrono::milliseconds max_wait) {
  HttpMultiHandle& h = *multi.handle;
  std::vector<FinishedTransfer> done = std::move(h.refused);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  h.refused.clear();
  if (h.running.empty()) return done;
  int still = 0;
  curl_multi_perform(h.multi, &still);
  auto collect = [&] {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(h.multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      void* priv = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
      auto it = h.running.find(static_cast<TransferId>(reinterpret_cast<uintptr_t>(priv)));
      if (it == h.running.end()) continue;
      // Copied out first: the message is no longer valid once its handle has been removed.
      CURLcode code = msg->data.result;
      auto& t = *it->second;
      curl_multi_remove_handle(h.multi, t.curl);
      detail::finish_easy(t.curl, code, t.state);
      curl_easy_cleanup(t.curl);
      done.push_back({it->first, std::move(t.state.out)});
      // Comes last, since it destroys the state that `t` refers to.
      h.running.erase(it);
    }
  };
  collect();
  // Anything already finished is returned without waiting.
  if (!done.empty() || h.running.empty()) return done;
  // A negative wait becomes 0. With a cancel flag, 5000 ms is cut to 200.
  int64_t wait = std::max<int64_t>(0, max_wait.count());
  // Each transfer looks at the cancel flag only when the multi handle is driven.
  if (multi.options.cancel) wait = std::min<int64_t>(wait, detail::kCancelCheckMs);
  // Waits once at most, so the result may be empty while transfers are still running; the caller
  // then calls again.
  curl_multi_poll(h.multi, nullptr, 0, static_cast<int>(wait), nullptr);
  curl_multi_perform(h.multi, &still);
  collect();
  return done;
}

}  // namespace tovenal_desktop_lib::net
