/*
 * Turns a release manifest into a checked installer on disk. Settings pass through a builder into
 * an updater, whose endpoints are asked in order until one gives a usable release; that release
 * becomes an update only if it is newer and has an installer for this platform. The download then
 * streams to a file and into the signature check side by side, and the file is kept only once the
 * signature holds. The https rule is applied to the addresses first and again by the HTTP clients.
 */
#include "updates/updater.hpp"

#include <charconv>

#include "net/http_client.hpp"
#include "net/url.hpp"
#include "records/json.hpp"
#include "updates/installer.hpp"
#include "updates/manifest.hpp"
#include "updates/minisign.hpp"
#include "updates/settings.hpp"

namespace tovenal_desktop_lib::updates {
namespace {

// Installers are large and links slow, but a stalled or endless download must end.
constexpr size_t kMaxInstallerBytes = 512u << 20;
// Read together with kLowSpeedTime: the rate below which a transfer counts as stalled, and how
// long it may stay there.
constexpr long kLowSpeedBytes = 1024;
constexpr std::chrono::seconds kLowSpeedTime{60};
// Caps the whole transfer, however steady: a file of the full 512 MiB has to average about 291
// KiB/s to make it.
constexpr std::chrono::minutes kDownloadTimeout{30};

std::string not_https(std::string_view what, std::string_view url) {
  return std::string(what) + " no es una direccion https y no se descarga: " + std::string(url);
}

// An empty text is not a number, so callers may convert whatever passes.
bool all_digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

// Pre-release identifiers: numbers by value, below words; words in ASCII order; more wins.
int compare_pre(std::string_view a, std::string_view b) {
  // No pre-release part means a finished release, which ranks above its own pre-releases: 1.0.0
  // comes after 1.0.0-rc.1.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  while (true) {
    size_t da = a.find('.'), db = b.find('.');
    std::string_view x = a.substr(0, da), y = b.substr(0, db);
    bool nx = all_digits(x), ny = all_digits(y);
    int c;
    // A longer number is the larger one, and equal lengths compare as text, so no conversion can
    // overflow. This relies on there being no leading zeros. For beta.2 against beta.11, the first
    // parts tie, then one digit against two gives -1.
    if (nx && ny) c = x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : x.compare(y);
    else if (nx != ny) c = nx ? -1 : 1;
    else c = x.compare(y);
    if (c != 0) return c < 0 ? -1 : 1;
    // All parts so far are equal. If both texts end here they are the same; otherwise the one that
    // ends first is lower, as alpha is below alpha.1.
    if (da == std::string_view::npos || db == std::string_view::npos)
      return da == db ? 0 : (da == std::string_view::npos ? -1 : 1);
    a.remove_prefix(da + 1);
    b.remove_prefix(db + 1);
  }
}

// The release as the updater needs it from the manifest: a semantic version and its platforms.
bool usable_release(const UpdaterManifest& m) {
  // The presence of the version is tested before it is read; update_in_manifest relies on this
  // check for its own dereferences.
  return m.version && config::parse_semver(*m.version) && m.platforms;
}

}  // namespace

Result<net::HttpClient> updater_http_client(const std::string& ca_file, const std::atomic<bool>* cancel) {
  net::HttpClientOptions o;
  o.user_agent = "";
  o.https_only = true;
  o.total_timeout = std::chrono::seconds(20);
  o.ca_file = ca_file;
  o.cancel = cancel;
  return net::make_http_client(o);
}

bool semver_newer(std::string_view candidate, std::string_view current) {
  auto a = config::parse_semver(candidate), b = config::parse_semver(current);
  // An unreadable version on either side means no update is offered, rather than a guess.
  if (!a || !b) return false;
  if (a->major != b->major) return a->major > b->major;
  if (a->minor != b->minor) return a->minor > b->minor;
  if (a->patch != b->patch) return a->patch > b->patch;
  // Strictly greater, so the running version is never offered again as an update.
  return compare_pre(a->pre, b->pre) > 0;
}

std::optional<std::string> display_date_time(std::string_view s) {
  // Reads n digits at a fixed position. Bounds and digits are checked before the conversion, so
  // `out` is written exactly when this returns true.
  auto num = [&](size_t at, size_t n, int& out) {
    if (at + n > s.size() || !all_digits(s.substr(at, n))) return false;
    std::from_chars(s.data() + at, s.data() + at + n, out);
    return true;
  };
  int year, month, day, hour, minute, second, oh = 0, om = 0;
  // The length test comes before any single character is indexed; every position up to 18 exists
  // after it.
  if (!num(0, 4, year) || s.size() < 19 || s[4] != '-' || !num(5, 2, month) || s[7] != '-' || !num(8, 2, day) ||
      (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !num(11, 2, hour) || s[13] != ':' || !num(14, 2, minute) ||
      s[16] != ':' || !num(17, 2, second))
    return std::nullopt;
  // Second 60 is let through, as RFC 3339 allows it for leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  size_t i = 19;
  std::string fraction;
  if (i < s.size() && s[i] == '.') {
    size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return std::nullopt;
    fraction = std::string(s.substr(start, i - start));
  }
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  // The loop above leaves at least one digit, so .120 becomes 12 and .000 becomes 0; only a time
  // with no fraction reaches this as empty.
  if (fraction.empty()) fraction = "0";
  char sign = '+';
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    sign = s[i];
    // The two hour digits only prove that the text reaches i + 2, hence the separate bound before
    // the colon is read.
    if (!num(i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !num(i + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    i += 6;
  } else {
    return std::nullopt;
  }
  // Nothing may follow the offset.
  if (i != s.size()) return std::nullopt;
  char out[96];
  // The hour is printed without padding and the offset gains seconds:
  // 2024-01-02T03:04:05.120-03:30 becomes 2024-01-02 3:04:05.12 -03:30:00.
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %d:%02d:%02d.%s %c%02d:%02d:00", year, month, day, hour, minute,
                second, fraction.c_str(), sign, oh, om);
  return std::string(out);
}

Result<UpdaterBuilder> updater_builder(const config::AppContext& context) {
  // A missing section reads as null and fails the object test below, just like one of the wrong
  // type.
  const json section = context.plugins.value("updater", json());
  auto invalid = [] { return fail("failed to initialize plugin `updater`: invalid updater settings"); };
  if (!section.is_object()) return invalid();
  auto pubkey = section.find("pubkey");
  auto endpoints = section.find("endpoints");
  if (pubkey == section.end() || !pubkey->is_string() || endpoints == section.end() || !endpoints->is_array())
    return invalid();
  UpdaterBuilder b;
  b.current_version = context.version_text;
  b.pubkey = pubkey->get<std::string>();
  // One entry that is not a string refuses the whole section. The addresses are taken as written;
  // set_endpoints is where their scheme is checked.
  for (const auto& e : *endpoints) {
    if (!e.is_string()) return invalid();
    b.endpoints.push_back(e.get<std::string>());
  }
  return b;
}

Result<void> set_endpoints(UpdaterBuilder& builder, std::vector<std::string> endpoints) {
  for (const auto& e : endpoints)
    if (net::url_scheme(e) != "https") return fail(not_https("El endpoint del updater", e));
  // Reached only when every address passed, so after a refusal the builder still has its former
  // list. An empty list passes here and is refused by build_updater.
  builder.endpoints = std::move(endpoints);
  return {};
}

Result<Updater> build_updater(UpdaterBuilder builder) {
  if (builder.endpoints.empty()) return fail("Updater does not have any endpoints set.");
  // The cancel flag is handed on as a bare pointer, so it must outlive the updater and the
  // requests made with it.
  return Updater{std::move(builder.current_version), std::move(builder.pubkey), std::move(builder.endpoints),
                 std::move(builder.ca_file), builder.cancel};
}

Result<std::optional<Update>> check_for_update(const Updater& updater) {
  TOVENAL_TRY(client, updater_http_client(updater.ca_file, updater.cancel));
  for (const auto& endpoint : updater.endpoints) {
    net::HttpRequest request;
    request.url = endpoint;
    request.headers = {{"Accept", "application/json"}};
    request.max_body_bytes = kMaxManifestBytes;
    auto out = net::http_send(client, request);
    // A failed request or a status outside 200 to 299 only moves on to the next endpoint.
    if (!out.ok() || out.response.status < 200 || out.response.status > 299) continue;
    auto manifest = read_updater_manifest(out.response.body);
    // The first usable manifest decides, even when its answer is "nothing newer" or an error;
    // later endpoints are then not asked.
    if (manifest && usable_release(*manifest)) return update_in_manifest(updater, *manifest);
  }
  return fail("Could not fetch a valid release JSON from the remote");
}

Result<std::optional<Update>> update_in_manifest(const Updater& updater, const UpdaterManifest& m) {
  // Tested again because callers may bring a manifest of their own, and the lines below
  // dereference its version and platforms.
  if (!usable_release(m)) return fail("Could not fetch a valid release JSON from the remote");
  if (!semver_newer(*m.version, updater.current_version)) return std::optional<Update>();
  auto entry = m.platforms->find(kUpdaterPlatform);
  if (entry == m.platforms->end() || !entry->second.url || !entry->second.signature) return std::optional<Update>();
  auto address = net::parse_absolute_url(*entry->second.url);
  // An address that does not parse counts as no installer for this platform, while one that parses
  // but is not https is an error.
  if (!address) return std::optional<Update>();
  if (net::url_scheme(*address) != "https") return fail(not_https("La descarga de la actualizacion", *address));
  std::optional<std::string> pub_date;
  // Only shown: a date that is no RFC 3339 date-time is left out, never a reason to refuse.
  if (m.pub_date) pub_date = display_date_time(*m.pub_date);
  return std::optional<Update>(Update{*m.version, updater.current_version, kUpdaterPlatform, *address,
                                      *entry->second.signature, m.notes, pub_date});
}

Result<std::string> download_verified(const Updater& updater, const Update& update, const std::string& folder) {
  // Checked before the client and the file exist, so a refused address leaves nothing behind.
  if (net::url_scheme(update.download_url) != "https")
    return fail(not_https("La descarga de la actualizacion", update.download_url));
  net::HttpClientOptions o;
  o.user_agent = "";
  o.https_only = true;
  o.total_timeout = kDownloadTimeout;
  o.max_body_bytes = kMaxInstallerBytes;
  o.low_speed_bytes = kLowSpeedBytes;
  o.low_speed_time = kLowSpeedTime;
  o.ca_file = updater.ca_file;
  o.cancel = updater.cancel;
  TOVENAL_TRY(client, net::make_http_client(o));
  TOVENAL_TRY(file, open_installer_file(folder));
  // Must be started before the request, since the sink feeds it from the first piece on.
  SignedData signed_data = begin_signed_data(update.signature);
  std::optional<std::string> write_failure;
  net::HttpRequest request;
  request.url = update.download_url;
  request.headers = {{"Accept", "application/octet-stream"}};
  // Each piece goes to the file and the signature check as it arrives.
  request.body_sink = [&](std::string_view piece) {
    // Written first and added to the signed data only on success, so the check covers the bytes
    // the file received, in the same order.
    if (auto w = write_installer_piece(*file, piece); !w) {
      write_failure = w.error();
      return false;
    }
    add_signed_data(signed_data, piece);
    return true;
  };
  auto out = net::http_send(client, request);
  // Looked at before the transfer's own error, so that the caller learns the cause, such as a disk
  // error, rather than the broken-off transfer.
  if (write_failure) return fail(*write_failure);
  if (!out.ok()) return fail(out.error);
  if (out.response.status < 200 || out.response.status > 299)
    return fail("Download request failed with status: " + net::http_status_text(out.response.status));
  // Returns on a bad signature, so keep_installer_file below is reached only with a verified
  // installer.
  TOVENAL_CHECK(verify_signed_data(signed_data, updater.pubkey, update.signature));
  return keep_installer_file(*file);
}

}  // namespace tovenal_desktop_lib::updates
