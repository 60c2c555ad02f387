#pragma once
// A test suite that shares one Discogs fake across its tests (starting one takes a while) and
// gives each test a client of its own. `Suite` supplies `static json scenario()` and
// `static Result<net::HttpClient> make_client()`.
#include <gtest/gtest.h>

#include <vector>

#include "net/http_client.hpp"
#include "records/json.hpp"
#include "support/discogs_fake.hpp"

namespace tovenal_desktop_lib::test_support {

template <class Suite>
class DiscogsFakeSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fake = new FakeDiscogs(Suite::scenario()); }
  static void TearDownTestSuite() {
    delete fake;
    fake = nullptr;
  }
  void SetUp() override {
    auto c = Suite::make_client();
    ASSERT_TRUE(c.ok()) << c.error();
    client = std::move(*c);
  }
  // The requests that reached the fake while `f` ran.
  template <class F>
  std::vector<json> requests_during(F f) {
    size_t before = fake->requests().size();
    f();
    auto all = fake->requests();
    return std::vector<json>(all.begin() + static_cast<long>(before), all.end());
  }

  static inline FakeDiscogs* fake = nullptr;
  net::HttpClient client;
};

}  // namespace tovenal_desktop_lib::test_support
