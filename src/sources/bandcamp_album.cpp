/*
 * Fetches album pages several at a time and hands the releases back in the order they finish, not
 * the order they were pushed. The stages advance only while a caller is inside
 * bandcamp_detail_stream_next: a fetch waits for a permit, pauses briefly, is sent, and ends, or
 * waits longer and tries again. A release comes back even when its fetch failed, with the reason
 * in its error field; a cancel returns those not in flight unchanged.
 */
#include "sources/bandcamp_album.hpp"

#include <algorithm>
#include <chrono>

#include "net/url.hpp"
#include "platform/clock.hpp"
#include "platform/random.hpp"
#include "platform/utf8.hpp"
#include "records/text.hpp"
#include "sources/bandcamp_album_page.hpp"

namespace tovenal_desktop_lib::sources {
namespace {

using Stage = AlbumFetch::Stage;

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Stream time runs with real time while pages are in flight, and jumps by the pauses that the
// process clock takes; so a test clock that returns at once moves it as a real one would.
int64_t stream_now(const DetailStream& s) { return steady_ms() + s.time_offset; }

// Ends early, within a second, at a cancel.
void stream_sleep(DetailStream& s, int64_t ms) {
  int64_t before = steady_ms();
  // Adds only the part of the pause that did not really pass: 15000 ms that return after 2 add
  // 14998, a real sleep adds about nothing.
  if (platform::sleep_for(std::chrono::milliseconds(ms), s.cancel)) s.time_offset += ms - (steady_ms() - before);
}

bool cancelled(const DetailStream& s) { return s.cancel && s.cancel->load(); }

// The entry stays in `fetches` as Done with its release moved out, so indexes held by the loops
// stay valid; the stream's next pass erases it.
void end_fetch(DetailStream& s, size_t i) {
  s.fetches[i].stage = Stage::Done;
  s.finished.push_back(std::move(s.fetches[i].release));
}

// May end the fetch instead of starting it, so callers look at the stage afterwards before they
// count a permit.
void begin_attempt(DetailStream& s, size_t i, int64_t now) {
  AlbumFetch& f = s.fetches[i];
  if (cancelled(s)) return end_fetch(s, i);
  if (f.attempt == 0) {
    // The address comes back from the cache: only a page of the site itself is asked for.
    auto uri = canonical_release_uri(f.release.uri, s.site);
    if (!uri || *uri != f.release.uri) {
      f.release.error = "Dirección de release no válida: " + f.release.uri;
      return end_fetch(s, i);
    }
  }
  f.stage = Stage::Pausing;
  f.due = now + platform::random_between(100, 300);
  // A retry starts again from the release's own address with a full redirect allowance, not from
  // where the last attempt was led.
  f.url = f.release.uri;
  f.redirects = 0;
}

void send(DetailStream& s, size_t i) {
  AlbumFetch& f = s.fetches[i];
  net::HttpRequest request;
  request.url = f.url;
  request.max_body_bytes = kAlbumMaxPageBytes;
  // Followed here, so that a page never comes from outside the site.
  request.follow_redirects = false;
  f.transfer = net::http_multi_add(s.multi, request);
  f.stage = Stage::InFlight;
}

bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// Asks the redirect's target when it is on the site; otherwise the attempt's failure.
std::optional<std::string> follow_redirect(DetailStream& s, size_t i, std::string_view location) {
  // nullopt means the target was sent at once, without a new pause, and the fetch is in flight
  // under a new transfer id.
  AlbumFetch& f = s.fetches[i];
  auto target = net::resolve_url(f.url, location);
  if (!target || !on_bandcamp_site(*target, s.site))
    return "Redireccion fuera de Bandcamp: " + (target ? *target : std::string(location));
  if (f.redirects >= kAlbumMaxRedirects) return "Demasiadas redirecciones desde " + f.release.uri;
  ++f.redirects;
  f.url = std::move(*target);
  send(s, i);
  return std::nullopt;
}

void transfer_ended(DetailStream& s, size_t i, const net::HttpOutcome& outcome, int64_t now) {
  AlbumFetch& f = s.fetches[i];
  std::string failure;
  auto location = outcome.ok() ? outcome.response.header("location") : std::nullopt;
  if (!outcome.ok()) {
    failure = outcome.error;
  } else if (is_redirect(outcome.response.status) && location) {
    auto why = follow_redirect(s, i, *location);
    if (!why) return;
    failure = std::move(*why);
  } else {
    std::string text;
    platform::append_valid_utf8(outcome.response.body, text);
    // The size check and the parser both see the cleaned text, not the raw body. A redirect
    // without a location also lands here and fails on its status.
    if (auto why = album_reply_failure(outcome.response.status, text)) {
      failure = *why;
    } else {
      f.release = parse_bandcamp_album_page(std::move(f.release), text, s.slugs);
      return end_fetch(s, i);
    }
  }
  f.last_failure = failure;
  if (f.attempt + 1 < kAlbumAttempts) {
    f.stage = Stage::Waiting;
    // `attempt` counts from 0, so the wait is 15 s after the first failure and 30 s after the
    // second.
    f.due = now + (int64_t{f.attempt} * 15 + 15) * 1000;
    return;
  }
  f.release.error = "No se pudo completar tras " + std::to_string(kAlbumAttempts) + " intentos: " + failure;
  end_fetch(s, i);
}

}  // namespace

// A 2xx status is not enough: a page that is too short or holds "client challenge" in any letter
// case fails too, and is retried.
std::optional<std::string> album_reply_failure(long status, std::string_view page_text) {
  bool accepted = status >= 200 && status <= 299 && page_text.size() >= kAlbumMinPageBytes &&
                  records::unicode_lower(page_text).find("client challenge") == std::string::npos;
  if (accepted) return std::nullopt;
  return "HTTP " + std::to_string(status) + ", respuesta incompleta (" + std::to_string(page_text.size()) +
         " bytes)";
}

Result<DetailStream> new_detail_stream(const net::HttpClientOptions& client, BandcampSite site,
                                       std::vector<std::string> slugs, const std::atomic<bool>* cancel) {
  TOVENAL_TRY(multi, net::make_http_multi(client));
  DetailStream s;
  s.multi = std::move(multi);
  s.site = std::move(site);
  s.slugs = std::move(slugs);
  // Not owned: the flag must outlive the stream. Null means that it cannot be cancelled.
  s.cancel = cancel;
  return s;
}

size_t detail_stream_size(const DetailStream& stream) {
  size_t open = 0;
  // Done entries are left out because their releases are counted in `finished` until handed back.
  for (const auto& f : stream.fetches) open += f.stage != Stage::Done;
  return open + stream.finished.size();
}

void push_detail_fetch(DetailStream& stream, records::BandcampRelease release) {
  AlbumFetch f;
  f.release = std::move(release);
  stream.fetches.push_back(std::move(f));
}

// nullopt says that nothing is left for now; a later push gives the stream work again.
std::optional<records::BandcampRelease> bandcamp_detail_stream_next(DetailStream& s) {
  while (true) {
    if (!s.finished.empty()) {
      records::BandcampRelease r = std::move(s.finished.front());
      s.finished.pop_front();
      return r;
    }
    std::erase_if(s.fetches, [](const AlbumFetch& f) { return f.stage == Stage::Done; });
    if (cancelled(s)) {
      // A fetch in a pause or a wait ends now, unchanged; one in flight finishes first.
      for (size_t i = 0; i < s.fetches.size(); ++i)
        if (s.fetches[i].stage != Stage::InFlight) end_fetch(s, i);
      if (!s.finished.empty()) continue;
    }
    size_t held = 0;
    bool open = false;
    for (const auto& f : s.fetches) {
      open = open || f.stage != Stage::Done;
      // A fetch waiting to retry keeps its permit, so failing pages hold back new ones.
      held += f.stage == Stage::Pausing || f.stage == Stage::InFlight || f.stage == Stage::Waiting;
    }
    if (!open) return std::nullopt;

    int64_t now = stream_now(s);
    for (size_t i = 0; i < s.fetches.size(); ++i) {
      AlbumFetch& f = s.fetches[i];
      if (f.stage == Stage::Waiting && f.due <= now) {
        ++f.attempt;
        begin_attempt(s, i, now);
        // Given back here so that the next loop can use the permit in this same pass.
        if (f.stage == Stage::Done) --held;
      }
    }
    for (size_t i = 0; i < s.fetches.size() && held < s.permits; ++i) {
      if (s.fetches[i].stage != Stage::WaitingPermit) continue;
      begin_attempt(s, i, now);
      if (s.fetches[i].stage != Stage::Done) ++held;
    }
    std::optional<int64_t> next_due;
    for (size_t i = 0; i < s.fetches.size(); ++i) {
      AlbumFetch& f = s.fetches[i];
      if (f.stage == Stage::Pausing && f.due <= now) send(s, i);
      if (f.stage == Stage::Pausing || f.stage == Stage::Waiting)
        next_due = std::min(next_due.value_or(f.due), f.due);
    }
    // A fetch refused before sending is handed back now, not after a wait on the network.
    if (!s.finished.empty()) continue;

    if (net::http_multi_in_flight(s.multi) > 0) {
      // Wakes for the nearest due time, 200 ms away for instance, and at least once a second to
      // look at the cancel flag.
      int64_t wait = next_due ? std::max<int64_t>(0, *next_due - now) : 1000;
      for (auto& done : net::http_multi_run(s.multi, std::chrono::milliseconds(std::min<int64_t>(wait, 1000)))) {
        auto it = std::find_if(s.fetches.begin(), s.fetches.end(), [&](const AlbumFetch& f) {
          // The stage is checked too, since a fetch that is pausing or waiting still holds the id
          // of its last transfer.
          return f.stage == Stage::InFlight && f.transfer == done.id;
        });
        if (it != s.fetches.end())
          transfer_ended(s, static_cast<size_t>(it - s.fetches.begin()), done.outcome, stream_now(s));
      }
    } else if (next_due) {
      stream_sleep(s, *next_due - now);
    }
  }
}

}  // namespace tovenal_desktop_lib::sources
