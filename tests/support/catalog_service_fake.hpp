#pragma once
// tests/fakes/fake_catalog_service.py for one test: the same control, log and lifetime as the
// Discogs fake.
#include "support/fake_server.hpp"

namespace tovenal_desktop_lib::test_support {

struct FakeCatalogService : FakeServer {
  explicit FakeCatalogService(const json& scenario, int timeout_seconds = 120)
      : FakeServer("fake_catalog_service.py", scenario, timeout_seconds) {}
};

}  // namespace tovenal_desktop_lib::test_support
