#include "updates/manifest.hpp"

#include <set>
#include <vector>

#include "net/url.hpp"
#include "records/json.hpp"
#include "records/text.hpp"
#include "updates/settings.hpp"

namespace tovenal_desktop_lib::updates {
namespace {

// The last of two equal keys would silently win; the callback notices the second one.
Result<json> parse_without_repeated_keys(std::string_view body) {
  std::vector<std::set<std::string>> keys;
  bool repeated = false;
  json::parser_callback_t notice = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) keys.emplace_back();
    else if (event == json::parse_event_t::object_end) keys.pop_back();
    else if (event == json::parse_event_t::key && !keys.empty() &&
             !keys.back().insert(parsed.get<std::string>()).second)
      repeated = true;
    return true;
  };
  try {
    json v = json::parse(body.begin(), body.end(), notice);
    if (repeated) return fail("duplicate key in an object");
    return v;
  } catch (const json::exception& e) {
    return fail(e.what());
  }
}

Result<std::optional<std::string>> opt_text(const json& v) {
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return fail(records::invalid_type(v, "a string"));
  return std::optional<std::string>(v.get<std::string>());
}

Result<std::optional<bool>> opt_bool(const json& v) {
  if (v.is_null()) return std::optional<bool>();
  if (!v.is_boolean()) return fail(records::invalid_type(v, "a boolean"));
  return std::optional<bool>(v.get<bool>());
}

// The members of a record by name, from an object or from an array in declared order.
Result<std::vector<json>> fields(const json& v, std::initializer_list<const char*> names, std::string_view what) {
  static const json kNull;
  std::vector<json> out;
  if (v.is_object()) {
    for (const char* n : names) {
      auto it = v.find(n);
      out.push_back(it == v.end() ? kNull : *it);
    }
    return out;
  }
  if (v.is_array()) {
    if (v.size() != names.size())
      return fail(records::invalid_length(v.size(), std::string(what)));
    for (const auto& e : v) out.push_back(e);
    return out;
  }
  return fail(records::invalid_type(v, std::string(what)));
}

Result<UpdaterManifestPlatform> read_platform(const json& v) {
  TOVENAL_TRY(f, fields(v, {"url"}, "struct UpdaterManifestPlatform"));
  TOVENAL_TRY(url, opt_text(f[0]));
  return UpdaterManifestPlatform{std::move(url)};
}

}  // namespace

Result<UpdaterManifest> read_updater_manifest(std::string_view body) {
  TOVENAL_TRY(v, parse_without_repeated_keys(body));
  TOVENAL_TRY(f, fields(v,
                        {"version", "notes", "pub_date", "required", "minimum_version", "download_path", "platforms"},
                        "struct UpdaterManifest"));
  UpdaterManifest m;
  TOVENAL_TRY(version, opt_text(f[0]));
  TOVENAL_TRY(notes, opt_text(f[1]));
  TOVENAL_TRY(pub_date, opt_text(f[2]));
  TOVENAL_TRY(required, opt_bool(f[3]));
  TOVENAL_TRY(minimum, opt_text(f[4]));
  TOVENAL_TRY(download_path, opt_text(f[5]));
  m.version = std::move(version);
  m.notes = std::move(notes);
  m.pub_date = std::move(pub_date);
  m.required = required;
  m.minimum_version = std::move(minimum);
  m.download_path = std::move(download_path);
  if (!f[6].is_null()) {
    if (!f[6].is_object()) return fail(records::invalid_type(f[6], "a map"));
    std::map<std::string, UpdaterManifestPlatform> platforms;
    for (const auto& [target, entry] : f[6].items()) {
      TOVENAL_TRY(p, read_platform(entry));
      platforms.emplace(target, std::move(p));
    }
    m.platforms = std::move(platforms);
  }
  return m;
}

std::optional<std::string> manifest_download_url(std::string_view manifest_url, const UpdaterManifest& m) {
  std::optional<std::string> candidate;
  if (m.platforms) {
    auto it = m.platforms->find(kUpdaterPlatform);
    if (it != m.platforms->end() && it->second.url) candidate = it->second.url;
  }
  if (!candidate) candidate = m.download_path;
  if (!candidate) return std::nullopt;
  auto resolved = net::resolve_url(manifest_url, records::trim_unicode_whitespace(*candidate));
  if (!resolved) return std::nullopt;
  return *resolved;
}

}  // namespace tovenal_desktop_lib::updates
