#pragma once
// The keyed hash and probe of the build-time perfect-hash maps. The asset generator and the
// run-time lookup include this same header, so both place a key in the same slot.
#include <cstdint>
#include <string_view>

namespace tovenal_desktop_lib::config::phf {

struct Hashes {
  uint32_t g, f1, f2;
};

constexpr uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

constexpr Hashes hash(uint64_t key, std::string_view s) {
  uint64_t h = 0xcbf29ce484222325ULL ^ key;
  for (char c : s) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  uint64_t a = mix(h ^ key);
  uint64_t b = mix(a + 0x9e3779b97f4a7c15ULL);
  return {static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
}

constexpr uint32_t slot(const Hashes& h, uint32_t d1, uint32_t d2, uint32_t n) {
  return static_cast<uint32_t>((static_cast<uint64_t>(h.f1) * d1 + h.f2 + d2) % n);
}

// Buckets of the displacement table: one pair per five entries, a remainder counting as one.
constexpr uint32_t bucket_count(uint32_t entries) { return (entries + 4) / 5; }

}  // namespace tovenal_desktop_lib::config::phf
