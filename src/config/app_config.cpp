/*
 * Assembles the fixed configuration that start-up hands to the shell, from constants, generated
 * assets and values computed here. build_app_context gathers the window, the production content
 * policy, the updater settings, the permissions and the drawn icon into one AppContext, and
 * run_app_context_builder stores that result for a waiting thread. Version parsing and printing
 * stand apart from this path.
 */
#include "config/app_config.hpp"

#include <charconv>
#include <cmath>

namespace tovenal_desktop_lib::config {

std::string SemVer::text() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

namespace {
// Accepts "0" but not "01", an empty part or a sign. The end pointer must reach the end of the
// part, which refuses "1x"; a number too large for 64 bits fails through `ec`.
bool parse_number(std::string_view part, uint64_t& out) {
  if (part.empty() || (part.size() > 1 && part[0] == '0')) return false;
  auto r = std::from_chars(part.data(), part.data() + part.size(), out);
  return r.ec == std::errc() && r.ptr == part.data() + part.size();
}
}  // namespace

Result<SemVer> parse_semver(std::string_view s) {
  SemVer v;
  // The build part is cut off first because it may itself contain a dash: "1.2.3+a-b" has build
  // "a-b" and no pre-release.
  size_t plus = s.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(s.substr(plus + 1));
    s = s.substr(0, plus);
    if (v.build.empty()) return fail("empty build metadata");
  }
  size_t dash = s.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(s.substr(dash + 1));
    s = s.substr(0, dash);
    if (v.pre.empty()) return fail("empty pre-release identifier");
  }
  uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    size_t dot = i < 2 ? s.find('.') : s.size();
    if (dot == std::string_view::npos || !parse_number(s.substr(0, dot), *parts[i]))
      return fail("unexpected character in version");
    s = i < 2 ? s.substr(dot + 1) : std::string_view();
  }
  return v;
}

namespace {
// The shell's IPC origin: command calls reach the host through the web view's message handler,
// which pages see under this origin.
constexpr const char* kIpcOrigin = "http://ipc.localhost";

std::string join(std::initializer_list<const char*> parts) {
  std::string s;
  for (const char* p : parts) {
    if (!s.empty()) s += ' ';
    s += p;
  }
  return s;
}

std::string policy(bool development) {
  std::string script = development ? join({"'self'", "'unsafe-inline'", "'unsafe-eval'"}) : join({"'self'", "'unsafe-inline'"});
  // Sources appended to this list later bring their own leading space; without it two of them
  // would merge into one.
  std::string connect = join({"'self'", kIpcOrigin, "https://*.authdb.tovenal.net", "https://auth.tovenal.com",
                              "https://api.tovenal.com"});
  // The plain-HTTP endpoint on a bare address is reachable from the development build only.
  if (development) connect += " http://203.0.113.10";
  connect += " https://*.discogs.com https://api.discogs.com";
  if (development) connect += " http://localhost:8010 http://127.0.0.1:8010";
  std::string s;
  s += "default-src " + join({"'self'", "asset:", kIpcOrigin});
  s += "; script-src " + script;
  s += "; style-src " + join({"'self'", "'unsafe-inline'"});
  s += "; img-src " + join({"'self'", "asset:", "data:", "blob:", "https://*.discogs.com", "https://*.authdb.tovenal.net",
                            "https://auth.tovenal.com", "https://*.bcbits.com", "https://*.bandcamp.com"});
  s += "; font-src " + join({"'self'", "data:"});
  s += "; connect-src " + connect;
  s += "; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";
  return s;
}
}  // namespace

std::string production_csp() { return policy(false); }
std::string development_csp() { return policy(true); }

// 16 by 16 pixels of 4 bytes make the 1024: a white triangle on a black disc, alpha last in each
// pixel.
std::array<uint8_t, 1024> default_window_icon() {
  std::array<uint8_t, 1024> px{};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The half moves from the pixel's corner to its centre, measured from the middle of the icon
      // at (8, 8).
      double dx = x + 0.5 - 8, dy = y + 0.5 - 8;
      double r = std::sqrt(dx * dx + dy * dy);
      // At r = 7 alpha is 0.5, stored as 128.
      double alpha = r <= 6 ? 1.0 : r >= 8 ? 0.0 : (8 - r) / 2;  // the rim fades out
      // An upward triangle: apex at (8, 4), base from (4.5, 11) to (11.5, 11).
      double fy = y + 0.5, fx = x + 0.5;
      // The half-width grows by 0.5 per row: at y = 5 it is 0.75 and covers pixels 7 and 8, at y =
      // 10 it is 3.25 and covers 5 to 10.
      bool tri = fy >= 4 && fy <= 11 && std::abs(fx - 8) <= (fy - 4) * 0.5;
      uint8_t c = tri ? 255 : 0;
      uint8_t* p = &px[(y * 16 + x) * 4];
      p[0] = p[1] = p[2] = c;
      p[3] = static_cast<uint8_t>(std::lround(alpha * 255));
    }
  }
  return px;
}

Result<AppContext> build_app_context(EmbeddedAssetSet assets) {
  AppContext c;
  c.product_name = kProductName;
  c.version_text = kVersion;
  c.identifier = kIdentifier;
  c.windows.push_back(WindowConfig{});
  c.csp_production = production_csp();
  c.plugins = json::object();
  c.plugins["updater"] = {{"endpoints", json::array({kUpdaterEndpoint})},
                          {"pubkey", kUpdaterPublicKey},
                          {"windows", {{"installMode", "passive"}}}};
  c.permissions = permission_catalogue();
  // Needs the permission catalogue from the line above, so the two must stay in this order.
  c.access = resolve_access_table(c.permissions);
  c.default_icon = default_window_icon();
  c.assets = assets;
  return c;
}

// `out` must outlive the thread that runs this, and may be read only after that thread is joined.
void run_app_context_builder(EmbeddedAssetSet assets, Result<AppContext>* out) {
  *out = build_app_context(assets);
}

}  // namespace tovenal_desktop_lib::config
