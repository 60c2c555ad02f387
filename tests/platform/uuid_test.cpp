/*
 * Draws 1000 ids, checking the form of each and then that none repeats.
 */
#include "platform/uuid.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

TEST(RandomUuidV4, HasTheVersionAndVariantBitsAndDoesNotRepeat) {
  // The variant digit is 8 to b: its top two bits are 10.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = tovenal_desktop_lib::platform::random_uuid_v4();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // The set drops duplicates, so one repeat would leave 999.
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
