#pragma once
// Where the program reaches the outside world, and its switches for tests: read once at
// start-up and handed down, so the floors below read no environment of their own.
#include <functional>
#include <string>
#include <string_view>

#include "config/app_config.hpp"

namespace tovenal_desktop_lib::config {

struct OutsideSettings {
  std::string discogs_api_url = kDiscogsApiUrl;  // without a trailing "/"
  std::string catalog_service_url;  // empty: the "catalogApiUrl" that the interface passes
  std::string bandcamp_url;         // empty, or no usable address: Bandcamp itself
  std::string ca_file;              // a CA certificate trusted besides the system's; empty: none
  std::string pause_log;            // empty: pauses wait; else they return at once, logged to this file
};

// A variable's value, or null when it is not set (std::getenv fits).
using VariableLookup = std::function<const char*(const char* name)>;

// The catalogue service's address for a search: the override when one is set, else the
// interface's.
inline std::string catalog_service_url(const OutsideSettings& outside, std::string_view from_interface) {
  return outside.catalog_service_url.empty() ? std::string(from_interface) : outside.catalog_service_url;
}

}  // namespace tovenal_desktop_lib::config
