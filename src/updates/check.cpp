/*
 * Checks whether a newer release of the app is offered and reports the answer as JSON.
 * check_app_update takes the configured endpoints, has the updater accept them, fetches the first
 * readable manifest and lets the updater look in it for a release it can install. The manifest's
 * own fields then supply the minimum version, the required flag and the texts. A build without
 * updater settings gets a normal result with a message, whereas a failed fetch or a refused
 * endpoint is an error.
 */
#include "updates/check.hpp"

#include "net/url.hpp"
#include "records/json.hpp"
#include "updates/manifest.hpp"
#include "updates/settings.hpp"
#include "updates/updater.hpp"

namespace tovenal_desktop_lib::updates {
namespace {

constexpr const char* kNoManifest = "No se pudo leer latest.json del updater.";

// Fills each "{}" with the next value. The search resumes after the inserted text, so braces
// inside a value stay as they are: "{}: {}" with "a{}" and "b" gives "a{}: b". Surplus values are
// dropped.
std::string with(std::string text, std::initializer_list<std::string_view> values) {
  size_t at = 0;
  for (auto v : values) {
    at = text.find("{}", at);
    if (at == std::string::npos) break;
    text.replace(at, 2, v);
    at += v.size();
  }
  return text;
}

ordered_json opt(const std::optional<std::string>& v) { return v ? ordered_json(*v) : ordered_json(nullptr); }

struct Fetched {
  UpdaterManifest manifest;
  // The endpoint as configured, not the address the reply finally came from.
  std::string url;
};

// The endpoints in order; the first that gives a manifest wins, else the last diagnostic.
Result<Fetched> fetch_manifest(net::HttpClient& client, const std::vector<std::string>& endpoints) {
  // Stands as the error when the endpoint list is empty; otherwise each failure overwrites it, so
  // the last one is reported.
  std::string diagnostic = kNoManifest;
  for (const auto& endpoint : endpoints) {
    net::HttpRequest request;
    request.url = endpoint;
    request.headers = {{"Cache-Control", "no-store"}, {"Pragma", "no-cache"}};
    request.max_body_bytes = kMaxManifestBytes;
    auto out = net::http_send(client, request);
    // A status that came before the body broke off (or outgrew the cap) still counts as a reply.
    long status = out.ok() ? out.response.status : out.status_received;
    // Zero means that no status line arrived, so the transport's own error is told.
    if (status == 0) {
      diagnostic = with("No se pudo consultar {}: {}", {endpoint, out.error});
      continue;
    }
    // Tested before the body's state, so an error status is reported as such even if its body was
    // cut off. Statuses outside 400 to 599 go on to be judged by whether their body reads as a
    // manifest.
    if (status >= 400 && status <= 599) {
      diagnostic = with("latest.json respondio con error en {}: {}",
                        {endpoint, net::http_status_error_text(status, out.ok() ? out.response.url : endpoint)});
      continue;
    }
    if (!out.ok()) {
      diagnostic = with("latest.json no se pudo parsear en {}: {}", {endpoint, "error decoding response body"});
      continue;
    }
    auto manifest = read_updater_manifest(out.response.body);
    if (!manifest) {
      diagnostic = with("latest.json no se pudo parsear en {}: {}", {endpoint, "error decoding response body"});
      continue;
    }
    return Fetched{std::move(*manifest), endpoint};
  }
  return fail(diagnostic);
}

}  // namespace

Result<std::string> write_update_check_result(const UpdateCheckResult& r) {
  // Absent values are written as null rather than left out, so the reader finds the same keys in
  // every result.
  ordered_json o;
  o["configured"] = r.configured;
  o["available"] = r.available;
  o["required"] = r.required;
  o["currentVersion"] = r.currentVersion;
  o["version"] = opt(r.version);
  o["minimumVersion"] = opt(r.minimumVersion);
  o["notes"] = opt(r.notes);
  o["pubDate"] = opt(r.pubDate);
  o["downloadUrl"] = opt(r.downloadUrl);
  o["target"] = opt(r.target);
  o["manifestUrl"] = opt(r.manifestUrl);
  o["diagnostic"] = opt(r.diagnostic);
  o["message"] = opt(r.message);
  return records::serialize_json(o);
}

UpdateCheckResult unconfigured_update_status(const config::AppContext& context) {
  UpdateCheckResult r;
  r.currentVersion = context.version_text;
  r.message = std::string("El updater no esta configurado en este build. Define ") + kPubkeyVariable + " y " +
              kEndpointsVariable + " (direcciones https absolutas) para activarlo.";
  return r;
}

Result<std::string> check_app_update(const config::AppContext& context, const std::string& ca_file,
                                     const std::atomic<bool>* cancel) {
  auto settings = updater_config();
  if (!settings) return write_update_check_result(unconfigured_update_status(context));
  const std::string current = context.version_text;
  TOVENAL_TRY(client, updater_http_client(ca_file, cancel));
  // The updater refuses addresses that are not https before anything is fetched from them.
  TOVENAL_TRY(builder, updater_builder(context));
  builder.pubkey = settings->pubkey;
  builder.ca_file = ca_file;
  builder.cancel = cancel;
  TOVENAL_CHECK(set_endpoints(builder, settings->endpoints));

  TOVENAL_TRY(fetched, fetch_manifest(client, settings->endpoints));
  UpdaterManifest& m = fetched.manifest;
  auto manifest_version = non_empty_trimmed(m.version);
  // Taken, not copied: notes may be as long as the manifest, and the updater's come from them too.
  auto notes = non_empty_trimmed(std::move(m.notes));
  auto pub_date = non_empty_trimmed(m.pub_date);
  auto minimum = non_empty_trimmed(m.minimum_version);
  bool required_flag = m.required.value_or(false);
  // Only a strictly lower version counts: with a minimum of 1.3.0, a current 1.2.0 is below it and
  // 1.3.0 is not.
  bool below_minimum = minimum && compare_versions(current, *minimum) == Order::Less;

  // The builder is moved from here, so its key, CA file, cancel flag and endpoints must be set
  // before this.
  TOVENAL_TRY(updater, build_updater(std::move(builder)));
  // The updater reads the manifest just fetched: one request per check.
  TOVENAL_TRY(update, update_in_manifest(updater, m));

  UpdateCheckResult r;
  r.configured = true;
  r.minimumVersion = minimum;
  r.manifestUrl = fetched.url;
  if (update) {
    r.available = true;
    r.version = update->version;
    r.currentVersion = update->current_version;
    r.downloadUrl = update->download_url;
    r.target = update->target;
    r.notes = notes ? std::move(notes) : non_empty_trimmed(update->notes);
    // The manifest's date goes first, with the updater's as the fallback when it is missing or
    // blank.
    r.pubDate = pub_date ? pub_date : update->pub_date;
  } else {
    // Without an installable release for this platform a newer version is only news: it is
    // neither available to install nor required.
    if (manifest_version && compare_versions(*manifest_version, current) == Order::Greater) r.version = manifest_version;
    r.currentVersion = current;
    // The manual download address is offered to the user only when its scheme is https; otherwise
    // the field keeps its default.
    auto url = manifest_download_url(fetched.url, m);
    if (url && net::url_scheme(*url) == "https") r.downloadUrl = url;
    r.notes = std::move(notes);
    r.pubDate = pub_date;
  }
  // Being required depends on having something to install, so a build below the minimum with no
  // release for its platform is not told it must update.
  r.required = r.available && (required_flag || below_minimum);
  // The minimum outranks the flag when both hold. The diagnostic is set even if nothing is
  // available, so it can explain a state that `required` does not show.
  if (below_minimum)
    r.diagnostic = with("Este build ({}) esta por debajo del minimo exigido por latest.json ({}).", {current, *minimum});
  else if (required_flag)
    r.diagnostic = "latest.json marca esta release como obligatoria.";
  std::string offered = r.version.value_or("desconocida");
  // Tested from the most specific case down. A download address may be present without a newer
  // version, which is why the later branches test the version too and such a result ends in the
  // up-to-date message.
  if (r.available && r.required)
    r.message = with("Hay una actualizacion obligatoria disponible: {}. Debes instalarla para seguir usando la app.",
                     {offered});
  else if (r.available)
    r.message = with("Hay una nueva version disponible: {}. Puedes instalarla cuando quieras.", {offered});
  else if (r.version && r.downloadUrl)
    r.message = with("Hay una nueva version ({}), pero no hay instalador para este sistema. Puedes descargarla desde {}.",
                     {offered, *r.downloadUrl});
  else if (r.version)
    r.message = with("Hay una nueva version ({}), pero no hay instalador para este sistema.", {offered});
  else
    r.message = "Ya tienes la ultima version disponible.";
  return write_update_check_result(r);
}

}  // namespace tovenal_desktop_lib::updates
