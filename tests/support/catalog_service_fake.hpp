#pragma once
// tests/fakes/fake_catalog_service.py for one test: the same control, log and lifetime as the
// Discogs fake.
#include "support/discogs_fake.hpp"

namespace tovenal_desktop_lib::test_support {

struct FakeCatalogService : FakeDiscogs {
  explicit FakeCatalogService(const json& scenario, int timeout_seconds = 120)
      : FakeDiscogs(scenario, timeout_seconds, "", "", "fake_catalog_service.py") {}
};

}  // namespace tovenal_desktop_lib::test_support
