#pragma once
// Serving the embedded interface to the web view: the path steps and fallbacks, decompression,
// the page's policy with its hashes and fresh nonces, and the content type.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/assets.hpp"
#include "platform/result.hpp"

namespace tovenal_desktop_lib::config {

struct ServedAsset {
  std::string key;           // the table key that answered, "/search/index.html"
  std::string body;          // decompressed contents (nonce placeholders replaced in pages)
  std::string content_type;  // "text/html", "text/plain", ...
  std::optional<std::string> csp;  // the "Content-Security-Policy" header, for HTML pages only
};

// The placeholders a page may hold where the shell puts a fresh nonce.
inline constexpr std::string_view kScriptNoncePlaceholder = "__TOVENAL_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__TOVENAL_STYLE_NONCE__";

// The hashes that hold for a page: the global list, then the page's own.
struct PageHashes {
  std::span<const CspHash> global;
  std::span<const CspHash> page;
};
PageHashes page_csp_hashes(const EmbeddedAssetSet& set, std::string_view key);

// The Brotli-decompressed contents of the asset under `key`, or nothing.
std::optional<std::string> asset_contents(const EmbeddedAssetSet& set, std::string_view key);

// The table key that answers a request path (query string and fragment ignored), or nothing
// when even "/index.html" is missing.
std::optional<std::string> resolve_asset_key(const EmbeddedAssetSet& set, std::string_view request_path);

// `policy` with the nonces and hashes added to "script-src" and "style-src".
std::string policy_with_sources(std::string_view policy, std::span<const std::string> script_nonces,
                                std::span<const std::string> style_nonces, const PageHashes& hashes);

std::string content_type_for(std::string_view key, std::string_view contents);

// Answers one request of the web view; `policy` is null when no policy applies.
Result<ServedAsset> serve_asset(const EmbeddedAssetSet& set, std::string_view request_path, const std::string* policy);

}  // namespace tovenal_desktop_lib::config
