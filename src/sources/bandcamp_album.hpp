#pragma once
// The detail phase's fetches of album and track pages: up to four in flight on the job's own
// thread, each with its random pause before every request, three attempts with growing waits,
// and the job's cancel flag looked at before every attempt.
#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "net/http_multi.hpp"
#include "records/bandcamp_records.hpp"
#include "sources/bandcamp_site.hpp"

namespace tovenal_desktop_lib::sources {

inline constexpr size_t kAlbumPermits = 4;
inline constexpr int kAlbumAttempts = 3;
inline constexpr size_t kAlbumMinPageBytes = 4000;
inline constexpr size_t kAlbumMaxPageBytes = 10u << 20;
inline constexpr int kAlbumMaxRedirects = 10;

// One release whose page is being fetched.
struct AlbumFetch {
  enum class Stage { WaitingPermit, Pausing, InFlight, Waiting, Done };
  records::BandcampRelease release;
  Stage stage = Stage::WaitingPermit;
  int attempt = 0;
  std::string last_failure;
  int64_t due = 0;  // stream time at which the pause or wait ends
  net::TransferId transfer = 0;
  std::string url;  // the address asked in this attempt: the release's, or where it redirected
  int redirects = 0;
};

struct DetailStream {
  net::HttpMulti multi;
  BandcampSite site;
  std::vector<std::string> slugs;
  const std::atomic<bool>* cancel = nullptr;
  size_t permits = kAlbumPermits;
  std::vector<AlbumFetch> fetches;              // unended, in the order added: permits go first come, first served
  std::deque<records::BandcampRelease> finished;  // ended and not yet handed out, in ending order
  int64_t time_offset = 0;                      // requested pauses minus the real time they took
};

// With the options of the job's HTTP client.
Result<DetailStream> new_detail_stream(const net::HttpClientOptions& client, BandcampSite site,
                                       std::vector<std::string> slugs, const std::atomic<bool>* cancel);
void push_detail_fetch(DetailStream& stream, records::BandcampRelease release);
// Drives the fetches until the next one ends and hands back its release: completed from its
// page, with `error` set after three failed attempts, or unchanged when the cancel flag
// stopped it (also in a pause or a wait before a retry). None once every fetch has been
// handed out. Pages and their redirects are asked of the site alone.
std::optional<records::BandcampRelease> bandcamp_detail_stream_next(DetailStream& stream);

// Releases held: fetches under way or waiting, and ended ones not yet handed out.
size_t detail_stream_size(const DetailStream& stream);

// The test that a reply is a real page, or the failure text.
std::optional<std::string> album_reply_failure(long status, std::string_view page_text);

}  // namespace tovenal_desktop_lib::sources
