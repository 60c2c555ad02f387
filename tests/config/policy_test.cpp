/*
 * Pins the two content security policies as exact text. The development policy is rebuilt from the
 * production one by three insertions, so any other difference between them fails, and the
 * production directives are checked by name and order.
 */
#include <gtest/gtest.h>

#include "config/app_config.hpp"

using namespace tovenal_desktop_lib::config;

TEST(Policies, DevelopmentIsProductionPlusEvalAndTheLocalApi) {
  std::string prod = production_csp();
  std::string dev = development_csp();
  for (const char* absent : {"'unsafe-eval'", ":8010", "http://203.0.113.10"})
    EXPECT_EQ(prod.find(absent), std::string::npos) << absent;
  std::string expected = prod;
  // Inserts right behind the first occurrence of the anchor. A missing anchor only leaves this
  // lambda, not the test, and the final comparison then fails too.
  auto insert_after = [&](const std::string& anchor, const std::string& text) {
    size_t at = expected.find(anchor);
    ASSERT_NE(at, std::string::npos) << anchor;
    expected.insert(at + anchor.size(), text);
  };
  insert_after("script-src 'self' 'unsafe-inline'", " 'unsafe-eval'");
  // The plain-HTTP bare-address endpoint is a development-only source.
  insert_after("https://api.tovenal.com", " http://203.0.113.10");
  insert_after("https://api.discogs.com", " http://localhost:8010 http://127.0.0.1:8010");
  EXPECT_EQ(dev, expected);
}

TEST(Policies, ProductionDirectivesInOrder) {
  std::string prod = production_csp();
  std::vector<std::string> names;
  size_t start = 0;
  while (start < prod.size()) {
    size_t end = prod.find("; ", start);
    std::string part = prod.substr(start, end == std::string::npos ? std::string::npos : end - start);
    names.push_back(part.substr(0, part.find(' ')));
    // The last directive has no "; " after it, so the loop ends here once its name is stored.
    if (end == std::string::npos) break;
    start = end + 2;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "script-src", "style-src", "img-src", "font-src",
                                             "connect-src", "object-src", "base-uri", "form-action",
                                             "frame-ancestors"}));
}
