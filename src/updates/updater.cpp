#include "updates/updater.hpp"

#include <charconv>

#include "net/http_client.hpp"
#include "net/url.hpp"
#include "records/json.hpp"
#include "updates/minisign.hpp"
#include "updates/settings.hpp"

namespace tovenal_desktop_lib::updates {
namespace {

// Installers are large and links slow, but a stalled or endless download must end.
constexpr size_t kMaxInstallerBytes = 512u << 20;
constexpr long kLowSpeedBytes = 1024;
constexpr std::chrono::seconds kLowSpeedTime{60};
constexpr std::chrono::minutes kDownloadTimeout{30};

std::string not_https(std::string_view what, std::string_view url) {
  return std::string(what) + " no es una direccion https y no se descarga: " + std::string(url);
}

bool all_digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

// Pre-release identifiers: numbers by value, below words; words in ASCII order; more wins.
int compare_pre(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  while (true) {
    size_t da = a.find('.'), db = b.find('.');
    std::string_view x = a.substr(0, da), y = b.substr(0, db);
    bool nx = all_digits(x), ny = all_digits(y);
    int c;
    if (nx && ny) c = x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : x.compare(y);
    else if (nx != ny) c = nx ? -1 : 1;
    else c = x.compare(y);
    if (c != 0) return c < 0 ? -1 : 1;
    if (da == std::string_view::npos || db == std::string_view::npos)
      return da == db ? 0 : (da == std::string_view::npos ? -1 : 1);
    a.remove_prefix(da + 1);
    b.remove_prefix(db + 1);
  }
}

struct Release {
  std::string version;
  std::optional<std::string> notes, pub_date;
  json platforms;
};

// The release as the updater needs it; anything else in the document is ignored.
std::optional<Release> read_release(const std::string& body) {
  auto v = records::parse_json(body);
  if (!v || !v->is_object()) return std::nullopt;
  Release r;
  auto version = v->find("version");
  if (version == v->end() || !version->is_string() || !config::parse_semver(version->get<std::string>()))
    return std::nullopt;
  r.version = version->get<std::string>();
  if (auto n = v->find("notes"); n != v->end() && !n->is_null()) {
    if (!n->is_string()) return std::nullopt;
    r.notes = n->get<std::string>();
  }
  if (auto d = v->find("pub_date"); d != v->end() && !d->is_null()) {
    if (!d->is_string()) return std::nullopt;
    r.pub_date = display_date_time(d->get<std::string>());
    if (!r.pub_date) return std::nullopt;
  }
  auto platforms = v->find("platforms");
  if (platforms == v->end() || !platforms->is_object()) return std::nullopt;
  r.platforms = *platforms;
  return r;
}

Result<net::HttpClient> https_client(std::chrono::milliseconds timeout) {
  net::HttpClientOptions o;
  o.user_agent = "";
  o.https_only = true;
  o.total_timeout = timeout;
  return net::make_http_client(o);
}

}  // namespace

bool semver_newer(std::string_view candidate, std::string_view current) {
  auto a = config::parse_semver(candidate), b = config::parse_semver(current);
  if (!a || !b) return false;
  if (a->major != b->major) return a->major > b->major;
  if (a->minor != b->minor) return a->minor > b->minor;
  if (a->patch != b->patch) return a->patch > b->patch;
  return compare_pre(a->pre, b->pre) > 0;
}

std::optional<std::string> display_date_time(std::string_view s) {
  auto num = [&](size_t at, size_t n, int& out) {
    if (at + n > s.size() || !all_digits(s.substr(at, n))) return false;
    std::from_chars(s.data() + at, s.data() + at + n, out);
    return true;
  };
  int year, month, day, hour, minute, second, oh = 0, om = 0;
  if (!num(0, 4, year) || s.size() < 19 || s[4] != '-' || !num(5, 2, month) || s[7] != '-' || !num(8, 2, day) ||
      (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !num(11, 2, hour) || s[13] != ':' || !num(14, 2, minute) ||
      s[16] != ':' || !num(17, 2, second))
    return std::nullopt;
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
  if (fraction.empty()) fraction = "0";
  char sign = '+';
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    sign = s[i];
    if (!num(i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !num(i + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  char out[96];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %d:%02d:%02d.%s %c%02d:%02d:00", year, month, day, hour, minute,
                second, fraction.c_str(), sign, oh, om);
  return std::string(out);
}

Result<UpdaterBuilder> updater_builder(const config::AppContext& context) {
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
  for (const auto& e : *endpoints) {
    if (!e.is_string()) return invalid();
    b.endpoints.push_back(e.get<std::string>());
  }
  return b;
}

Result<void> set_endpoints(UpdaterBuilder& builder, std::vector<std::string> endpoints) {
  for (const auto& e : endpoints)
    if (net::url_scheme(e) != "https") return fail(not_https("El endpoint del updater", e));
  builder.endpoints = std::move(endpoints);
  return {};
}

Result<Updater> build_updater(UpdaterBuilder builder) {
  if (builder.endpoints.empty()) return fail("Updater does not have any endpoints set.");
  return Updater{std::move(builder.current_version), std::move(builder.pubkey), std::move(builder.endpoints)};
}

Result<std::optional<Update>> check_for_update(const Updater& updater) {
  TOVENAL_TRY(client, https_client(std::chrono::seconds(20)));
  std::optional<Release> release;
  for (const auto& endpoint : updater.endpoints) {
    auto out = net::http_send(client, {"GET", endpoint, {{"Accept", "application/json"}}, std::nullopt});
    if (!out.ok() || out.response.status < 200 || out.response.status > 299) continue;
    if ((release = read_release(out.response.body))) break;
  }
  if (!release) return fail("Could not fetch a valid release JSON from the remote");
  if (!semver_newer(release->version, updater.current_version)) return std::optional<Update>();
  auto entry = release->platforms.find(kUpdaterPlatform);
  if (entry == release->platforms.end() || !entry->is_object()) return std::optional<Update>();
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string())
    return std::optional<Update>();
  auto address = net::parse_absolute_url(url->get<std::string>());
  if (!address) return std::optional<Update>();
  if (net::url_scheme(*address) != "https") return fail(not_https("La descarga de la actualizacion", *address));
  return std::optional<Update>(Update{release->version, updater.current_version, kUpdaterPlatform, *address,
                                      signature->get<std::string>(), release->notes, release->pub_date});
}

Result<std::string> download_verified(const Updater& updater, const Update& update) {
  if (net::url_scheme(update.download_url) != "https")
    return fail(not_https("La descarga de la actualizacion", update.download_url));
  net::HttpClientOptions o;
  o.user_agent = "";
  o.https_only = true;
  o.total_timeout = kDownloadTimeout;
  o.max_body_bytes = kMaxInstallerBytes;
  o.low_speed_bytes = kLowSpeedBytes;
  o.low_speed_time = kLowSpeedTime;
  TOVENAL_TRY(client, net::make_http_client(o));
  auto out = net::http_send(client, {"GET", update.download_url, {{"Accept", "application/octet-stream"}}, std::nullopt});
  if (!out.ok()) return fail(out.error);
  if (out.response.status < 200 || out.response.status > 299)
    return fail("Download request failed with status: " + std::to_string(out.response.status));
  TOVENAL_CHECK(verify_minisign(out.response.body, updater.pubkey, update.signature));
  return std::move(out.response.body);
}

}  // namespace tovenal_desktop_lib::updates
