#pragma once
// Releases as the catalogue sources deliver them (the local catalogue's rows are read in
// sources), the catalogue service's JSON, and the saved seller listings the interface asks to
// re-check.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/json.hpp"

namespace tovenal_desktop_lib::records {

struct CatalogSellerRelease {
  int64_t release_id = 0;
  std::optional<int64_t> master_id;
  std::string title;
  std::string artist;
  std::optional<int64_t> year;
  std::string country;
  std::string thumb;
  std::string uri;
  std::optional<int64_t> have;
  std::optional<int64_t> want;
  std::optional<double> rating;
  int64_t version_count = 1;
  bool has_youtube = false;
  bool is_not_on_label = false;
  std::vector<std::string> genres;
  std::vector<std::string> styles;
  std::vector<std::string> formats;

  bool operator==(const CatalogSellerRelease&) const = default;
};

struct HybridCatalogCandidate {
  int64_t release_id = 0;
  std::optional<int64_t> master_id;
  std::string title;
  std::string artist;
  std::optional<int64_t> year;
  std::string country;
  std::string uri;
  std::string thumb;

  bool operator==(const HybridCatalogCandidate&) const = default;
};

struct SavedSellerCandidate {
  int64_t release_id = 0;
  int64_t listing_id = 0;
  std::optional<double> price;
  std::optional<std::string> condition;
  std::optional<std::string> thumb;
  std::optional<std::string> uri;

  bool operator==(const SavedSellerCandidate&) const = default;
};

// Release id -> its record; the key always equals the record's release_id.
using CatalogReleaseMap = std::unordered_map<int64_t, CatalogSellerRelease>;

// JSON readers: an object by key or an array in declared order, with the reader's error texts.
// A rating or price that is not a finite number reads as none.
Result<CatalogSellerRelease> read_catalog_seller_release(json v);
Result<HybridCatalogCandidate> read_hybrid_catalog_candidate(json v);
Result<SavedSellerCandidate> read_saved_seller_candidate(const json& v);
// A JSON array of saved listings, in order; the first bad element fails the whole list.
Result<std::vector<SavedSellerCandidate>> read_saved_seller_candidates(const json& v);

// The items of one candidates reply page, in order; the first bad element fails them all.
Result<std::vector<HybridCatalogCandidate>> collect_hybrid_candidates(const json& items);
// The items of a by-ids reply; a later record with the same release id wins.
Result<CatalogReleaseMap> collect_catalog_release_map_from_json(json::array_t items);

}  // namespace tovenal_desktop_lib::records
