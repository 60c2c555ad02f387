/*
 * Turns a request path into a finished answer for the web view. serve_asset() leads the way:
 * resolve_asset_key() picks the table key, asset_contents() unpacks its Brotli data, and for an
 * HTML page with a policy the placeholders in the body become fresh nonces, which
 * policy_with_sources() then lists in the header together with the page's hashes. The content type
 * is settled last. Nothing is cached here, so each successful request decompresses again and
 * nonces are drawn anew.
 */
#include "config/serve.hpp"

#include <brotli/decode.h>
#include <sodium.h>

#include <cstring>
#include <vector>

namespace tovenal_desktop_lib::config {

// A page without hashes of its own keeps an empty second list. The result holds views only, so the
// data behind `set` must outlive it.
PageHashes page_csp_hashes(const EmbeddedAssetSet& set, std::string_view key) {
  PageHashes h{set.global_script_hashes, {}};
  if (const auto* own = set.page_script_hashes.get(key)) h.page = *own;
  return h;
}

std::optional<std::string> asset_contents(const EmbeddedAssetSet& set, std::string_view key) {
  const auto* packed = set.embedded_assets.get(key);
  if (!packed) return std::nullopt;
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  size_t avail_in = packed->size();
  const uint8_t* next_in = packed->data();
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // All input is offered at once, so the decoder comes back only for room: 150000 bytes of output
  // arrive in pieces of at most 65536. A request for more input means that the data is cut short;
  // it ends the loop and yields nothing below.
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buf[65536];
    size_t avail_out = sizeof buf;
    uint8_t* next_out = buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  }
  // Freed before the result is judged, so that a failed decompression releases it too.
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes decoded; a malformed escape stays as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text, so a final "%4" is copied unchanged. Decoding is a
    // single pass: "%2541" becomes "%41", not "A".
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Replaces every placeholder with a fresh nonce of its own, collecting the nonces.
void replace_nonces(std::string& page, std::string_view placeholder, std::vector<std::string>& nonces) {
  size_t at = 0;
  while ((at = page.find(placeholder, at)) != std::string::npos) {
    // libsodium wants its set-up before random bytes are drawn; the static makes it run once per
    // process.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    uint64_t n = 0;
    randombytes_buf(&n, sizeof n);
    std::string text = std::to_string(n);
    page.replace(at, placeholder.size(), text);
    at += text.size();
    nonces.push_back(std::move(text));
  }
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> out;
  size_t start = 0;
  // A policy that ends in ';' leaves start equal to the size; the empty last part is then read and
  // dropped, and the break ends the loop.
  while (start <= policy.size()) {
    size_t end = policy.find(';', start);
    std::string_view part = policy.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    Directive d;
    size_t i = 0;
    while (i < part.size()) {
      while (i < part.size() && part[i] == ' ') ++i;
      size_t j = part.find(' ', i);
      if (j == std::string_view::npos) j = part.size();
      if (j > i) {
        if (d.name.empty()) d.name = std::string(part.substr(i, j - i));
        else d.sources.emplace_back(part.substr(i, j - i));
      }
      i = j;
    }
    if (!d.name.empty()) out.push_back(std::move(d));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

void add_sources(std::vector<Directive>& policy, std::string_view name, std::span<const std::string> nonces,
                 const std::vector<std::string_view>& hashes) {
  // Browsers let "script-src" replace "default-src" for scripts, so the directive is not created
  // when there is no source to put in it.
  if (nonces.empty() && hashes.empty()) return;
  Directive* d = nullptr;
  for (auto& x : policy)
    if (x.name == name) d = &x;
  if (!d) {
    policy.push_back({std::string(name), {}});
    // Taken after the push_back, which may move the elements; the list does not grow again while d
    // is in use.
    d = &policy.back();
  }
  bool has_self = false;
  for (auto& s : d->sources) has_self = has_self || s == "'self'";
  // A directive created above starts empty, so without this the page's own files would no longer
  // be covered by it.
  if (!has_self) d->sources.push_back("'self'");
  for (auto& n : nonces) d->sources.push_back("'nonce-" + n + "'");
  for (auto h : hashes) d->sources.emplace_back(h);
}

}  // namespace

std::optional<std::string> resolve_asset_key(const EmbeddedAssetSet& set, std::string_view request_path) {
  // Cut before decoding, so an escaped "%3F" stays part of the name instead of starting a query.
  std::string_view raw = request_path.substr(0, request_path.find_first_of("?#"));
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) path = "index.html";
  else if (path.front() == '/') path.erase(0, 1);
  // For "/search/" the tries are "/search", "/search.html", "/search/index.html" and last the
  // start page, which thus answers unknown paths too. The first key found in the table wins.
  for (std::string key : {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")})
    if (set.embedded_assets.get(key)) return key;
  return std::nullopt;
}

std::string policy_with_sources(std::string_view policy, std::span<const std::string> script_nonces,
                                std::span<const std::string> style_nonces, const PageHashes& hashes) {
  std::vector<std::string_view> script_hashes, style_hashes;
  for (auto list : {hashes.global, hashes.page})
    for (const auto& h : list) (h.kind == HashKind::Script ? script_hashes : style_hashes).push_back(h.text);
  // With policy "default-src 'self'", script nonce 7, no style nonces and no hashes, the result is
  // "default-src 'self'; script-src 'self' 'nonce-7'".
  auto directives = parse_policy(policy);
  add_sources(directives, "script-src", script_nonces, script_hashes);
  add_sources(directives, "style-src", style_nonces, style_hashes);
  std::string out;
  for (auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (auto& s : d.sources) out += " " + s;
  }
  return out;
}

std::string content_type_for(std::string_view key, std::string_view contents) {
  static constexpr std::pair<std::string_view, std::string_view> by_extension[] = {
      {".html", "text/html"},        {".htm", "text/html"},          {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},           {".txt", "text/plain"},
      {".json", "application/json"}, {".map", "application/json"},   {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},         {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},         {".webp", "image/webp"},        {".avif", "image/avif"},
      {".ico", "image/x-icon"},      {".woff2", "font/woff2"},       {".woff", "font/woff"},
      {".ttf", "font/ttf"},          {".otf", "font/otf"},           {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
      {".xml", "application/xml"},   {".exe", "application/octet-stream"},
  };
  size_t slash = key.rfind('/');
  size_t dot = key.rfind('.');
  // A dot in a directory name is no extension: in "/v1.2/readme" the last slash lies behind the
  // last dot.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(key.substr(dot));
    // tolower() is undefined for most negative values, which a plain char may hold.
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto [e, type] : by_extension)
      if (ext == e) return std::string(type);
  }
  // No known extension: the contents decide.
  auto starts = [&](std::string_view magic) { return contents.substr(0, magic.size()) == magic; };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // The length is given because a plain literal would end at its first zero byte.
  if (starts(std::string_view("\0\0\1\0", 4))) return "image/x-icon";
  if (contents.size() >= 12 && starts("RIFF") && contents.substr(8, 4) == "WEBP") return "image/webp";
  std::string_view head = contents.substr(0, 512);
  size_t first = head.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && head[first] == '<') {
    // Fifteen characters cover the longest prefix tested, "<!doctype html", which has 14.
    std::string lower(head.substr(first, 15));
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.starts_with("<!doctype html") || lower.starts_with("<html")) return "text/html";
  }
  // Empty contents also end here as plain text.
  if (contents.find('\0') == std::string_view::npos) return "text/plain";
  return "application/octet-stream";
}

Result<ServedAsset> serve_asset(const EmbeddedAssetSet& set, std::string_view request_path, const std::string* policy) {
  auto key = resolve_asset_key(set, request_path);
  if (!key) return fail("asset not found: " + std::string(request_path));
  auto body = asset_contents(set, *key);
  if (!body) return fail("asset " + *key + " cannot be decompressed");
  ServedAsset out{*key, std::move(*body), {}, std::nullopt};
  // The body is changed first, since the header must name the very nonces that the page now holds.
  if (ends_with(out.key, ".html") && policy) {
    std::vector<std::string> script_nonces, style_nonces;
    replace_nonces(out.body, kScriptNoncePlaceholder, script_nonces);
    replace_nonces(out.body, kStyleNoncePlaceholder, style_nonces);
    out.csp = policy_with_sources(*policy, script_nonces, style_nonces, page_csp_hashes(set, out.key));
  }
  out.content_type = content_type_for(out.key, out.body);
  return out;
}

}  // namespace tovenal_desktop_lib::config
