#pragma once
// The embedded web interface as start-up hands it to the configuration: static tables generated
// when the program is built, read without allocation and without any start-up work.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "config/phf.hpp"

namespace tovenal_desktop_lib::config {

enum class HashKind : uint8_t { Script, Style };

// A source expression of the content security policy: "'sha256-<base64>'".
struct CspHash {
  HashKind kind;
  std::string_view text;
};

struct PhfDisplacement {
  uint32_t d1, d2;
};

template <class V>
struct PhfEntry {
  std::string_view key;
  V value;
};

// A perfect-hash map made at build time: one keyed hash of the key and one probe.
template <class V>
struct PhfMap {
  uint64_t key = 0;
  std::span<const PhfDisplacement> displacements;
  std::span<const PhfEntry<V>> entries;

  const V* get(std::string_view k) const noexcept {
    if (entries.empty()) return nullptr;
    phf::Hashes h = phf::hash(key, k);
    const PhfDisplacement& d = displacements[h.g % displacements.size()];
    const PhfEntry<V>& e = entries[phf::slot(h, d.d1, d.d2, static_cast<uint32_t>(entries.size()))];
    return e.key == k ? &e.value : nullptr;
  }
  size_t size() const noexcept { return entries.size(); }
};

struct EmbeddedAssetSet {
  // Path ("/search/index.html") to the file's Brotli-compressed bytes.
  PhfMap<std::span<const uint8_t>> embedded_assets;
  // One entry per script file of the export.
  std::span<const CspHash> global_script_hashes;
  // HTML page path to the hashes of that page's inline scripts.
  PhfMap<std::span<const CspHash>> page_script_hashes;
};

// The set generated from the interface's static export when the program is built.
EmbeddedAssetSet embedded_asset_set();

}  // namespace tovenal_desktop_lib::config
