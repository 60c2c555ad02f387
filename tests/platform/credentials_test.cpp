// The secret store against the real Secret Service of the test session. Each test uses a
// service name of its own, so tests running side by side never meet.
#include "platform/credentials.hpp"
#include "platform/secret.hpp"
#include "support/own_environment.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tovenal_desktop_lib::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Must be called while a test runs, as GoogleTest has no current test info otherwise. The process
// id keeps two runs of the same test apart.
std::string test_service() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("tovenal-test-") + info->test_suite_name() + "-" + info->name() + "-" +
         std::to_string(getpid());
}

// Finds items by the two attributes, whatever schema wrote them.
SecretSchema any_schema(const char* name) {
  // The zeroed struct matters: libsecret reads the attributes up to the first one without a name,
  // so the rest of the array must be null. Only the pointer to the name is stored, so the text
  // must outlive the schema.
  SecretSchema s{};
  s.name = name;
  s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return s;
}

// Stores raw bytes under an entry, as another program could.
void store_raw(const CredentialEntry& e, std::string_view bytes, const char* schema_name = "org.example.Other") {
  SecretSchema schema = any_schema(schema_name);
  // A secret value carries its length, so bytes that are not UTF-8 can be stored as they are,
  // which the tests of refused encodings need.
  SecretValue* v = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
  GError* err = nullptr;
  bool ok = secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "raw", v, nullptr, &err,
                                              "service", e.service.c_str(), "account", e.account.c_str(),
                                              nullptr);
  secret_value_unref(v);
  // An ASSERT in a helper leaves only the helper; the calling test goes on and fails at its next
  // check.
  ASSERT_TRUE(ok) << (err ? err->message : "");
}

struct Item {
  std::string label;
  std::string service;
  std::string account;
};

std::vector<Item> items_of(const CredentialEntry& e) {
  SecretSchema schema = any_schema("any");
  GError* err = nullptr;
  // Without SECRET_SEARCH_ALL the search returns one match at most, and a duplicate item would go
  // unseen. Secrets are not loaded, since only labels and attributes are compared.
  GList* found = secret_password_search_sync(&schema, SECRET_SEARCH_ALL, nullptr, &err, "service",
                                             e.service.c_str(), "account", e.account.c_str(), nullptr);
  EXPECT_EQ(err, nullptr) << (err ? err->message : "");
  std::vector<Item> out;
  for (GList* l = found; l; l = l->next) {
    auto* r = SECRET_RETRIEVABLE(l->data);
    gchar* label = secret_retrievable_get_label(r);
    GHashTable* attrs = secret_retrievable_get_attributes(r);
    // The texts are copied into strings here, before the label is freed and the table that owns
    // the attribute values is released. Both lookups find a value, because the search matched on
    // these attributes.
    out.push_back({label, static_cast<const char*>(g_hash_table_lookup(attrs, "service")),
                   static_cast<const char*>(g_hash_table_lookup(attrs, "account"))});
    g_free(label);
    g_hash_table_unref(attrs);
  }
  g_list_free_full(found, g_object_unref);
  return out;
}

// On failure the test is marked failed and gets an empty entry, so the caller need not check. The
// error text is read only when the expectation fails.
CredentialEntry open_ok(const std::string& service, const std::string& account) {
  auto e = open_credential(service, account);
  EXPECT_TRUE(e) << e.error();
  return e ? *e : CredentialEntry{};
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The limit is 513 bytes, prefix included: "discogs-token:" takes 14, so an account of 499 more
// bytes just fits and one of 500 does not.
TEST(CredentialLimits, AccountNameIsMeasuredInUtf8Bytes) {
  struct Case {
    std::string account;
    bool ok;
  } cases[] = {
      {std::string(513, 'a'), true},
      {std::string(514, 'a'), false},
      {repeat("\xC3\xA9", 256) + "a", true},   // 513 bytes, 257 characters
      {repeat("\xC3\xA9", 257), false},        // 514 bytes, 257 characters
      {"discogs-token:" + std::string(499, 'u'), true},
      {"discogs-token:" + std::string(500, 'u'), false},
  };
  for (const auto& c : cases) {
    auto e = open_credential("discogs-tovenal", c.account);
    EXPECT_EQ(bool(e), c.ok) << c.account.size();
    if (!e) {
      EXPECT_EQ(e.error(), "Attribute 'user' is longer than platform limit of 513 chars");
    }
  }
  auto e = open_credential("svc", "acct");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->label, "acct.svc");
}

TEST(CredentialLimits, Utf16LengthCountsCodeUnitsAndRefusesBadUtf8) {
  struct Case {
    std::string text;
    std::optional<size_t> units;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {std::string("a\0b", 3), 3},
      {"\xC3\xB1", 1},               // ñ
      {"\xE2\x82\xAC", 1},           // €
      {"\xF0\x9F\x98\x80", 2},       // a character beyond the BMP takes a surrogate pair
      {"\xF4\x8F\xBF\xBF", 2},       // U+10FFFF
      {"\xC0\xAF", std::nullopt},    // overlong
      {"\xE0\x80\xAF", std::nullopt},
      {"\xED\xA0\x80", std::nullopt},  // a lone surrogate
      {"\xF4\x90\x80\x80", std::nullopt},
      {"\xF5\x80\x80\x80", std::nullopt},
      {"\xE2\x82", std::nullopt},    // cut short
      {"\x80", std::nullopt},
      {"\xFF\xFE", std::nullopt},
      {"ok\xC3", std::nullopt},
  };
  // The refused cases sit at the edges of UTF-8: F4 8F BF BF is the last valid character, while F4
  // 90 80 80 would be the next number after it, and F5 can start no character.
  for (const auto& c : cases) EXPECT_EQ(utf16_length(c.text), c.units) << c.text;
}

TEST(CredentialLimits, WipeZeroesTheWholeBuffer) {
  // Short strings may live inside the string object and long ones on the heap; the sizes are
  // chosen to meet both kinds of storage.
  for (size_t n : {5u, 15u, 100u}) {
    std::string s(n, 'k');
    s.resize(n / 2);  // the tail beyond the size still held the secret
    const char* data = s.data();
    size_t cap = s.capacity();
    wipe(s);
    EXPECT_TRUE(s.empty());
    // Must hold before the loop: had the string moved to another buffer, data would point at
    // memory it no longer owns.
    ASSERT_EQ(s.data(), data);
    for (size_t i = 0; i < cap; ++i) ASSERT_EQ(data[i], '\0') << n << " at " << i;
  }
}

TEST(SecretServiceStore, WrittenTextsReadBackExactly) {
  auto e = open_ok(test_service(), "entry");
  // The literal after \xB1 is split because the a of "and" would otherwise be read as another hex
  // digit. The last three texts are exactly at the limit of 1280 UTF-16 units, which is 2560 bytes
  // in that encoding.
  const std::string texts[] = {
      "plain",
      "  keeps its blanks \t",
      "\xC3\xB1" "and\xC3\xBA \xE2\x82\xAC \xF0\x9F\x8E\xB5",
      std::string("nul\0inside", 10),
      "",
      std::string(1280, 'a'),
      repeat("\xC3\xA9", 1280),          // 2560 UTF-8 bytes, 1280 units
      repeat("\xF0\x9F\x8E\xB5", 640),   // 2560 UTF-8 bytes, 1280 units
  };
  for (const auto& t : texts) {
    auto w = write_credential_text(e, t);
    ASSERT_TRUE(w.ok()) << w.message;
    std::string got = "stale";
    auto r = read_credential_text(e, got);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(got, t);
  }
  EXPECT_TRUE(delete_credential(e).ok());
}

TEST(SecretServiceStore, TooLongTextIsRefusedAndTheEntryStays) {
  auto e = open_ok(test_service(), "entry");
  ASSERT_TRUE(write_credential_text(e, "old").ok());
  // Each text is 1281 units, one over the limit. In the second, 640 surrogate pairs make 1280 and
  // the final letter adds one; in the third, 1281 two-byte characters count one unit each.
  for (const auto& t : {std::string(1281, 'a'), repeat("\xF0\x9F\x8E\xB5", 640) + "a",
                        repeat("\xC3\xA9", 1281)}) {
    auto w = write_credential_text(e, t);
    EXPECT_EQ(w.status, StoreStatus::failure);
    EXPECT_EQ(w.message, "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  }
  std::string got;
  // The refusal must come before the old value is touched, so a failed write never costs the user
  // the stored one.
  ASSERT_TRUE(read_credential_text(e, got).ok());
  EXPECT_EQ(got, "old");
  EXPECT_TRUE(delete_credential(e).ok());
}

TEST(SecretServiceStore, OneLabelledItemPerEntryFoundByItsAttributes) {
  auto e = open_ok(test_service(), "discogs-token:u1");
  ASSERT_TRUE(write_credential_text(e, "first").ok());
  ASSERT_TRUE(write_credential_text(e, "second").ok());
  // Looks through libsecret itself instead of the store's own reader, which would return one text
  // even if the second write had added an item beside the first.
  auto items = items_of(e);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "discogs-token:u1." + e.service);
  EXPECT_EQ(items[0].service, e.service);
  EXPECT_EQ(items[0].account, "discogs-token:u1");
  EXPECT_TRUE(delete_credential(e).ok());
  EXPECT_TRUE(items_of(e).empty());
}

TEST(SecretServiceStore, MissingEntryIsNoEntryWithoutText) {
  auto e = open_ok(test_service(), "never-written");
  std::string got = "stale";
  auto r = read_credential_text(e, got);
  EXPECT_EQ(r.status, StoreStatus::no_entry);
  EXPECT_EQ(r.message, "");
  // The output is cleared even when nothing is found, so a caller cannot take an old text for the
  // stored one.
  EXPECT_EQ(got, "");
  auto d = delete_credential(e);
  EXPECT_EQ(d.status, StoreStatus::no_entry);
  EXPECT_EQ(d.message, "");

  ASSERT_TRUE(write_credential_text(e, "x").ok());
  EXPECT_TRUE(delete_credential(e).ok());
  // An entry that was written and deleted answers the same as one never written, for reading and
  // for a second delete.
  EXPECT_TRUE(read_credential_text(e, got).no_entry());
  EXPECT_TRUE(delete_credential(e).no_entry());
}

// A program that never runs the default main context (the headless one) must not find work
// queued there by the store: whatever is queued and never run is kept for good.
TEST(SecretServiceStore, CallsLeaveNothingOnTheDefaultMainContext) {
  auto e = open_ok(test_service(), "entry");
  ASSERT_TRUE(write_credential_text(e, "value").ok());
  // The rounds in which the default context found something to run.
  auto run_default = [] {
    // With FALSE the call does not wait: it returns true only if it dispatched something, so the
    // loop ends once nothing is ready.
    int rounds = 0;
    while (g_main_context_iteration(nullptr, FALSE)) ++rounds;
    return rounds;
  };
  run_default();  // what earlier tests' own libsecret calls left there
  std::string got;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(read_credential_text(e, got).ok());
  ASSERT_TRUE(write_credential_text(e, "other").ok());
  ASSERT_TRUE(delete_credential(e).ok());
  EXPECT_EQ(run_default(), 0);
}

TEST(SecretServiceStore, EntriesAreKeptApartByAccountAndService) {
  std::string svc = test_service();
  auto a = open_ok(svc, "discogs-token:a");
  auto b = open_ok(svc, "discogs-token:b");
  // Shares its account name with the first entry but not its service, while the second shares the
  // service but not the account. A delete that matched on one attribute alone would take one of
  // them along.
  auto other = open_ok(svc + "-other", "discogs-token:a");
  ASSERT_TRUE(write_credential_text(a, "token-a").ok());
  ASSERT_TRUE(write_credential_text(b, "token-b").ok());
  ASSERT_TRUE(write_credential_text(other, "token-other").ok());
  ASSERT_TRUE(delete_credential(a).ok());
  std::string got;
  EXPECT_TRUE(read_credential_text(a, got).no_entry());
  ASSERT_TRUE(read_credential_text(b, got).ok());
  EXPECT_EQ(got, "token-b");
  ASSERT_TRUE(read_credential_text(other, got).ok());
  EXPECT_EQ(got, "token-other");
  EXPECT_TRUE(delete_credential(b).ok());
  EXPECT_TRUE(delete_credential(other).ok());
}

TEST(SecretServiceStore, EntriesWrittenByOtherProgramsAreReadAndBadBytesRefused) {
  auto e = open_ok(test_service(), "entry");
  store_raw(e, "from elsewhere");
  std::string got;
  auto r = read_credential_text(e, got);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(got, "from elsewhere");

  for (std::string_view bad : {std::string_view("\xFF\xFE"), std::string_view("a\xED\xA0\x80")}) {
    // Same schema name and attributes as the item stored before, so this replaces it instead of
    // adding one. That is why only two items are expected below, after the store under a third
    // name.
    store_raw(e, bad);
    got = "stale";
    r = read_credential_text(e, got);
    EXPECT_EQ(r.status, StoreStatus::bad_encoding);
    EXPECT_EQ(r.message, "Data is not UTF-8 encoded");
    EXPECT_EQ(got, "");
  }
  // Writing over the items of other programs leaves one item with our value and label.
  store_raw(e, "second item", "org.example.Third");
  ASSERT_EQ(items_of(e).size(), 2u);
  // The write has to replace items stored under any schema name. If one were left, a later read
  // could return its text instead of ours.
  ASSERT_TRUE(write_credential_text(e, "ours").ok());
  auto items = items_of(e);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "entry." + e.service);
  ASSERT_TRUE(read_credential_text(e, got).ok());
  EXPECT_EQ(got, "ours");
  EXPECT_TRUE(delete_credential(e).ok());
  EXPECT_TRUE(items_of(e).empty());
}

TEST(SecretServiceStore, UnreachableSessionIsReportedAsNoAccess) {
  // The bus address has to be in place before the first store call, because GLib shares one
  // session bus connection in a process and a later change would not reach it.
  if (!test_support::in_own_environment({"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tovenal-no-bus"})) return;
  auto e = open_credential("tovenal-test-no-bus", "entry");
  // Opening an entry succeeds without a bus; only reading, writing and deleting need the service.
  ASSERT_TRUE(e);
  std::string got;
  StoreOutcome outcomes[] = {read_credential_text(*e, got), write_credential_text(*e, "x"), delete_credential(*e)};
  for (const auto& o : outcomes) {
    EXPECT_EQ(o.status, StoreStatus::failure) << o.message;
    EXPECT_THAT(o.message, StartsWith("Couldn't access platform secure storage: "));
    // The message must go on after the fixed prefix, so that the cause of the failure is told too.
    EXPECT_GT(o.message.size(), std::string_view("Couldn't access platform secure storage: ").size()) << o.message;
  }
}

}  // namespace
}  // namespace tovenal_desktop_lib::platform
