#pragma once
// tests/fakes/fake_discogs.py for one test (its header says how to script it).
#include <string>
#include <vector>

#include "support/fake_server.hpp"

namespace tovenal_desktop_lib::test_support {

struct FakeDiscogs : FakeServer {
  // With `cert` and `key` (PEM files) it serves HTTPS.
  explicit FakeDiscogs(const json& scenario, int timeout_seconds = 120, const std::string& cert = "",
                       const std::string& key = "")
      : FakeServer("fake_discogs.py", scenario, timeout_seconds,
                   cert.empty() ? std::vector<std::string>{} : std::vector<std::string>{"--cert", cert, "--key", key}) {
    if (!cert.empty()) scheme = "https";
  }
};

}  // namespace tovenal_desktop_lib::test_support
