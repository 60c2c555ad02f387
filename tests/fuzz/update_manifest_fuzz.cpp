// The update manifest reader on any body: it answers a manifest or an error text, and what it
// reads leads to a download address or none without failing.
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "updates/manifest.hpp"
#include "updates/updater.hpp"

using namespace tovenal_desktop_lib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto m = updates::read_updater_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!m) {
    fuzz::check_text(m.error());
    return 0;
  }
  if (m->platforms && m->platforms->size() > updates::kMaxManifestPlatforms) fuzz::broken("too many platforms", "");
  if (auto url = updates::manifest_download_url("https://h.example/updates/latest.json", *m)) fuzz::check_text(*url);
  updates::Updater updater{.current_version = "0.1.16",
                           .pubkey = "",
                           .endpoints = {"https://h.example/updates/latest.json"},
                           .ca_file = ""};
  auto update = updates::update_in_manifest(updater, *m);
  if (!update) fuzz::check_text(update.error());
  return 0;
}
