#include "platform/secret.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <string_view>

using tovenal_desktop_lib::platform::Secret;

namespace {

// A short text lives inside the object itself, so the object's own bytes show whether it was
// left behind; a long one lives on the heap, where it cannot be looked at once freed.
constexpr std::string_view kShort = "tok-1234";

struct Storage {
  alignas(Secret) unsigned char bytes[sizeof(Secret)];
  Secret* make(std::string_view text) { return new (bytes) Secret(text); }
  bool holds(std::string_view text) const {
    return std::search(bytes, bytes + sizeof bytes, text.begin(), text.end()) != bytes + sizeof bytes;
  }
};

// Each way the text can leave an object wipes the bytes it leaves behind.
TEST(Secret, TheTextLeavesNoCopyInTheObjectItLeft) {
  struct Case {
    const char* name;
    void (*leave)(Secret&);
  } cases[] = {
      {"destruction", [](Secret& s) { s.~Secret(); }},
      {"move construction", [](Secret& s) {
         Secret taken(std::move(s));
         EXPECT_EQ(taken.text(), kShort);
         s.~Secret();
       }},
      {"move assignment into", [](Secret& s) {
         s = Secret("x");
         EXPECT_EQ(s.text(), "x");
         s.~Secret();
       }},
      {"copy assignment into", [](Secret& s) {
         const Secret other("y");
         s = other;
         EXPECT_EQ(s.text(), "y");
         s.~Secret();
       }},
      {"move assignment out of", [](Secret& s) {
         Secret taken;
         taken = std::move(s);
         EXPECT_EQ(taken.text(), kShort);
         s.~Secret();
       }},
      {"clear", [](Secret& s) {
         s.clear();
         EXPECT_TRUE(s.empty());
         s.~Secret();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Storage storage;
    Secret* s = storage.make(kShort);
    ASSERT_TRUE(storage.holds(kShort));  // the text is where the check looks
    c.leave(*s);
    EXPECT_FALSE(storage.holds(kShort));
  }
}

// A string handed over is taken with its buffer, and what the move left in it is wiped.
TEST(Secret, TakesAStringOverAndWipesWhatItLeft) {
  std::string text(kShort);
  Secret s(std::move(text));
  EXPECT_EQ(s.text(), kShort);
  EXPECT_EQ(std::string_view(text.data(), text.capacity()).find(kShort.substr(1)), std::string_view::npos);

  std::string long_text(100, 'k');
  const char* buffer = long_text.data();
  Secret long_secret(std::move(long_text));
  EXPECT_EQ(long_secret.text().data(), buffer);  // no second copy was made
  Secret copy = long_secret;
  EXPECT_EQ(copy.text(), long_secret.text());
  EXPECT_NE(copy.text().data(), buffer);
}

}  // namespace
