// The settings commands and checks against the real Secret Service of the test session, and
// through the program's headless front end. Token tests use user ids of their own; the
// catalogue and device entries are shared by the whole session, so each has one test only.
#include "app/credentials.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/headless.hpp"

namespace tovenal_desktop_lib {
namespace {

constexpr const char* kNoToken = "No hay token local de Discogs. Ve a Settings y guarda un personal access token.";
constexpr const char* kNoDsn =
    "No hay DSN local del catalogo. Ve a Settings y configura la conexion a discogs_catalog.";
// The limit covers the whole account name, including the 14 characters of "discogs-token:", which
// leaves 499 for the user id.
constexpr const char* kUserLimit = "Attribute 'user' is longer than platform limit of 513 chars";
// The size is counted in UTF-16 bytes, two for each ASCII character: 1280 characters make exactly
// 2560 and still fit, while 1281 make 2562 and are refused.
constexpr const char* kValueLimit =
    "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";

// The test name separates tests and the pid separates runs that share one keyring. Two calls with
// the same tag in one test give the same id, so a test with two users must pass different tags. It
// needs a running test, as there is no current test info outside one.
std::string unique_user(const std::string& tag = "") {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("test-") + info->name() + "-" + std::to_string(getpid()) + tag;
}

// The checks here are EXPECT_ ones because the fatal ASSERT_ macros work only in functions that
// return void.
platform::CredentialEntry entry_of(const std::string& account) {
  auto e = platform::open_credential(kCredentialService, account);
  EXPECT_TRUE(e) << e.error();
  return *e;
}

// Writes the entry directly, as another program could (no trimming).
void store_directly(const std::string& account, const std::string& text) {
  auto r = platform::write_credential_text(entry_of(account), text);
  ASSERT_TRUE(r.ok()) << r.message;
}

// Puts an entry in place whose bytes are not valid UTF-8. It goes to libsecret directly, with the
// same service and account attributes that the lookups use, so the commands find it as if it were
// their own.
void store_bad_bytes(const std::string& account) {
  SecretSchema schema{};
  schema.name = "org.example.Other";
  // With this flag libsecret leaves the schema name out of its matching, so only the two
  // attributes identify the entry.
  schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  // Any earlier entry goes first, so that the raw one is the only one for this account. Having
  // nothing to delete is fine here; only a real failure stops the test.
  ASSERT_TRUE(platform::delete_credential(entry_of(account)).status != platform::StoreStatus::failure);
  // The length is passed because the data ends in a NUL byte, which a length taken from the string
  // would drop.
  SecretValue* v = secret_value_new("\xFF\xFE\x00", 3, "text/plain");
  GError* err = nullptr;
  bool ok = secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "raw", v, nullptr, &err, "service",
                                              kCredentialService, "account", account.c_str(), nullptr);
  // The value is released before the assertion, since a failing ASSERT_ returns from the function
  // at once.
  secret_value_unref(v);
  ASSERT_TRUE(ok) << (err ? err->message : "");
}

std::string stored(const std::string& account) {
  std::string text;
  auto r = platform::read_credential_text(entry_of(account), text);
  if (r.no_entry()) return "<none>";
  EXPECT_TRUE(r.ok()) << r.message;
  return text;
}

// This and the next helper turn a result into one string, so a single comparison covers both the
// outcome and its exact text, and a mismatch prints the error.
std::string value_or_error(const Result<platform::Secret>& r) { return r ? r->text() : "error: " + r.error(); }
std::string done_or_error(const Result<void>& r) { return r ? "ok" : "error: " + r.error(); }

// Runs the program's headless front end over the given lines; answers its output lines.
std::vector<std::string> headless_lines(const std::vector<std::string>& lines) {
  auto run = test_support::run_headless(lines);
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  return run.lines;
}

// The third group must start with 4, the version, and the fourth with 8, 9, a or b, the variant.
// Upper case hex digits do not match.
bool is_uuid_v4(const std::string& s) {
  static const std::regex re("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return std::regex_match(s, re);
}

TEST(DiscogsToken, SaveTrimsLoadAnswersAsStoredAndBlankDeletes) {
  const std::string user = unique_user();
  const std::string account = "discogs-token:" + user;
  EXPECT_EQ(value_or_error(load_discogs_token(user)), "");
  EXPECT_EQ(value_or_error(require_discogs_token(user)), "error: " + std::string(kNoToken));
  EXPECT_EQ(done_or_error(delete_discogs_token(user)), "ok");
  EXPECT_EQ(done_or_error(save_discogs_token(user, platform::Secret(""))), "ok");  // blank save with no entry

  // Trimming is not limited to ASCII: the ideographic space U+3000 goes along with the tab, the
  // line end and the spaces, leaving "tok-1".
  EXPECT_EQ(done_or_error(save_discogs_token(user, platform::Secret(" \t\u3000tok-1\n "))), "ok");
  EXPECT_EQ(stored(account), "tok-1");
  EXPECT_EQ(value_or_error(load_discogs_token(user)), "tok-1");
  EXPECT_EQ(value_or_error(require_discogs_token(user)), "tok-1");

  // A value that is blank after trimming removes the existing entry instead of storing an empty
  // one.
  EXPECT_EQ(done_or_error(save_discogs_token(user, platform::Secret(" \n "))), "ok");
  EXPECT_EQ(stored(account), "<none>");
  EXPECT_EQ(value_or_error(load_discogs_token(user)), "");

  // Stored by other means: blanks survive both the load and the check.
  store_directly(account, "  tok-2  ");
  EXPECT_EQ(value_or_error(load_discogs_token(user)), "  tok-2  ");
  EXPECT_EQ(value_or_error(require_discogs_token(user)), "  tok-2  ");
  // The check tests for blankness but does not trim its answer: "  tok-2  " came back whole above,
  // while blanks alone count as no token.
  store_directly(account, "   ");
  EXPECT_EQ(value_or_error(require_discogs_token(user)), "error: " + std::string(kNoToken));

  EXPECT_EQ(done_or_error(delete_discogs_token(user)), "ok");
  EXPECT_EQ(stored(account), "<none>");
}

TEST(DiscogsToken, TwoUsersAreKeptApart) {
  const std::string a = unique_user("-a"), b = unique_user("-b");
  ASSERT_TRUE(save_discogs_token(a, platform::Secret("token-a")));
  ASSERT_TRUE(save_discogs_token(b, platform::Secret("token-b")));
  EXPECT_EQ(value_or_error(load_discogs_token(a)), "token-a");
  EXPECT_EQ(value_or_error(load_discogs_token(b)), "token-b");
  ASSERT_TRUE(delete_discogs_token(a));
  // Deleting the token of one user must leave the other's in place, which the next line confirms.
  EXPECT_EQ(value_or_error(load_discogs_token(a)), "");
  EXPECT_EQ(value_or_error(require_discogs_token(b)), "token-b");
  // The user id is taken exactly: no trimming, no folding of case.
  EXPECT_EQ(value_or_error(load_discogs_token(" " + b)), "");
  // The entry for "-b" still exists at this point, so an empty answer shows that "-B" is a
  // different user.
  EXPECT_EQ(value_or_error(load_discogs_token(unique_user("-B"))), "");
  ASSERT_TRUE(delete_discogs_token(b));
}

TEST(DiscogsToken, LimitsOfUserIdAndValue) {
  // The padding alone is 500 characters; with the 14 of the prefix the account is past 513
  // whatever the test name and pid add. All four operations must report this in the same words.
  const std::string long_user = unique_user() + std::string(500, 'x');
  EXPECT_EQ(value_or_error(load_discogs_token(long_user)), "error: " + std::string(kUserLimit));
  EXPECT_EQ(done_or_error(save_discogs_token(long_user, platform::Secret("t"))), "error: " + std::string(kUserLimit));
  EXPECT_EQ(done_or_error(delete_discogs_token(long_user)), "error: " + std::string(kUserLimit));
  EXPECT_EQ(value_or_error(require_discogs_token(long_user)), "error: " + std::string(kUserLimit));
  std::string user_499 = unique_user();
  // Pads the id to exactly 499 characters, so the account has 14 + 499 = 513, the longest one
  // accepted.
  user_499.resize(499, 'y');
  ASSERT_TRUE(save_discogs_token(user_499, platform::Secret("t499")));
  EXPECT_EQ(value_or_error(load_discogs_token(user_499)), "t499");
  ASSERT_TRUE(delete_discogs_token(user_499));

  const std::string user = unique_user();
  ASSERT_TRUE(save_discogs_token(user, platform::Secret("old")));
  // A refused save must not touch the entry: the previous token is still there afterwards.
  EXPECT_EQ(done_or_error(save_discogs_token(user, platform::Secret(std::string(1281, 'v')))),
            "error: " + std::string(kValueLimit));
  EXPECT_EQ(value_or_error(load_discogs_token(user)), "old");
  // The limit applies to the trimmed value.
  ASSERT_TRUE(save_discogs_token(user, platform::Secret("  " + std::string(1280, 'v') + "  ")));
  // With its four blanks the value had 1284 characters, or 2568 bytes, and would have been
  // refused; trimmed to 1280 it just fits.
  EXPECT_EQ(value_or_error(load_discogs_token(user)), std::string(1280, 'v'));
  ASSERT_TRUE(delete_discogs_token(user));
}

TEST(DiscogsToken, ControlCharactersNeverLeaveTheCheck) {
  const std::string user = unique_user();
  const std::string account = "discogs-token:" + user;
  // The entries are written directly because a save would trim the leading tab. The case with a
  // NUL needs its explicit length of 4, or the string would end after "to". The last case is DEL,
  // which lies above the printable ASCII range rather than below it.
  for (const std::string& bad : {std::string("tok\r\nX-Other: 1"), std::string("tok\nmore"),
                                 std::string("to\0k", 4), std::string("\ttok"), std::string("tok\x7f")}) {
    store_directly(account, bad);
    EXPECT_EQ(value_or_error(require_discogs_token(user)),
              "error: El token local de Discogs contiene saltos de linea u otros caracteres de control. Ve a "
              "Settings y guarda de nuevo tu personal access token.");
    // Only the check refuses such text; the load still answers it unchanged.
    EXPECT_EQ(value_or_error(load_discogs_token(user)), bad);
  }
  // Inner blanks and non-ASCII letters are not control characters.
  store_directly(account, "tok en\xC3\xB1");
  EXPECT_EQ(value_or_error(require_discogs_token(user)), "tok en\xC3\xB1");
  ASSERT_TRUE(delete_discogs_token(user));
}

TEST(DiscogsToken, BadlyEncodedEntryFailsLoadAndCheck) {
  const std::string user = unique_user();
  store_bad_bytes("discogs-token:" + user);
  EXPECT_EQ(value_or_error(load_discogs_token(user)), "error: Data is not UTF-8 encoded");
  EXPECT_EQ(value_or_error(require_discogs_token(user)), "error: Data is not UTF-8 encoded");
  // An entry that cannot be decoded can still be deleted, so a user is able to get out of this
  // state.
  ASSERT_TRUE(delete_discogs_token(user));
}

// The one test of the shared "catalog-dsn" entry; it leaves the entry as it found it.
TEST(CatalogDsn, WholeLifecycleInProcessAndHeadless) {
  // The earlier content is kept for the last line of the test. An entry that is missing or cannot
  // be read as text sets had to false and is not put back.
  std::string before;
  bool had = platform::read_credential_text(*catalog_dsn_entry(), before).ok();

  // The first delete clears whatever the session holds; the second runs with no entry and must
  // succeed as well.
  ASSERT_TRUE(delete_catalog_dsn());
  EXPECT_EQ(done_or_error(delete_catalog_dsn()), "ok");
  EXPECT_EQ(value_or_error(load_catalog_dsn()), "");
  EXPECT_EQ(value_or_error(require_catalog_dsn()), "error: " + std::string(kNoDsn));

  EXPECT_EQ(done_or_error(save_catalog_dsn(platform::Secret("  host=127.0.0.1 dbname=c  "))), "ok");
  EXPECT_EQ(stored("catalog-dsn"), "host=127.0.0.1 dbname=c");
  EXPECT_EQ(value_or_error(load_catalog_dsn()), "host=127.0.0.1 dbname=c");
  EXPECT_EQ(value_or_error(require_catalog_dsn()), "host=127.0.0.1 dbname=c");

  store_directly("catalog-dsn", " \thost=h \n");
  EXPECT_EQ(value_or_error(load_catalog_dsn()), " \thost=h \n");
  // Unlike the token check, this one trims its answer: the load gives " \thost=h \n" as stored,
  // the check gives "host=h".
  EXPECT_EQ(value_or_error(require_catalog_dsn()), "host=h");
  store_directly("catalog-dsn", "  ");
  EXPECT_EQ(value_or_error(require_catalog_dsn()), "error: " + std::string(kNoDsn));

  EXPECT_EQ(done_or_error(save_catalog_dsn(platform::Secret(std::string(1281, 'd')))),
            "error: " + std::string(kValueLimit));
  // The two blanks are those stored before the refused save, so the oversized value replaced
  // nothing. The blank save that follows then deletes the entry.
  EXPECT_EQ(stored("catalog-dsn"), "  ");
  EXPECT_EQ(done_or_error(save_catalog_dsn(platform::Secret("\t"))), "ok");
  EXPECT_EQ(stored("catalog-dsn"), "<none>");

  store_bad_bytes("catalog-dsn");
  EXPECT_EQ(value_or_error(load_catalog_dsn()), "error: Data is not UTF-8 encoded");
  EXPECT_EQ(value_or_error(require_catalog_dsn()), "error: Data is not UTF-8 encoded");

  // The lines run in order against one store, and each depends on those before it. The first
  // delete has to clear the badly encoded entry left above. Request 4 shows that a command without
  // parameters may omit "args", and requests 5 and 6 show that a missing key is an error while an
  // empty value is a valid save that deletes.
  auto out = headless_lines({
      R"({"id":1,"cmd":"delete_catalog_dsn","args":{}})",
      R"({"id":2,"cmd":"load_catalog_dsn","args":{}})",
      R"({"id":3,"cmd":"save_catalog_dsn","args":{"dsn":" host=x dbname=y "}})",
      R"({"id":4,"cmd":"load_catalog_dsn"})",
      R"({"id":5,"cmd":"save_catalog_dsn","args":{}})",
      R"({"id":6,"cmd":"save_catalog_dsn","args":{"dsn":""}})",
      R"({"id":7,"cmd":"load_catalog_dsn","args":{}})",
      R"({"id":8,"cmd":"delete_catalog_dsn","args":{}})",
  });
  EXPECT_EQ(out, (std::vector<std::string>{
                       R"({"id":1,"ok":null})",
                       R"({"id":2,"ok":""})",
                       R"({"id":3,"ok":null})",
                       R"({"id":4,"ok":"host=x dbname=y"})",
                       "{\"id\":5,\"error\":\"invalid args `dsn` for command `save_catalog_dsn`: command "
                       "save_catalog_dsn missing required key dsn\"}",
                       R"({"id":6,"ok":null})",
                       R"({"id":7,"ok":""})",
                       R"({"id":8,"ok":null})",
                   }));

  // Written directly, because a save would trim the old text, or delete the entry if that text
  // were blank.
  if (had) store_directly("catalog-dsn", before);
}

TEST(DiscogsToken, HeadlessCommandsAnswerAsTheInterfaceExpects) {
  const std::string user = unique_user();
  // With the 14 characters of the prefix the account has 514, one more than the limit.
  const std::string long_user(500, 'z');
  // Request 3 fails on its 1281 characters and request 4 on its user id, yet the later requests
  // are still answered, so one failing command does not end the run. Request 7 repeats the delete
  // with no entry left. The last three each leave out a key, and the answer names the missing one.
  auto out = headless_lines({
      R"({"id":1,"cmd":"save_discogs_token","args":{"userId":")" + user + R"(","token":" t "}})",
      R"({"id":2,"cmd":"load_discogs_token","args":{"userId":")" + user + R"("}})",
      R"({"id":3,"cmd":"save_discogs_token","args":{"userId":")" + user + R"(","token":")" +
          std::string(1281, 'w') + R"("}})",
      R"({"id":4,"cmd":"load_discogs_token","args":{"userId":")" + long_user + R"("}})",
      R"({"id":5,"cmd":"delete_discogs_token","args":{"userId":")" + user + R"("}})",
      R"({"id":6,"cmd":"load_discogs_token","args":{"userId":")" + user + R"("}})",
      R"({"id":7,"cmd":"delete_discogs_token","args":{"userId":")" + user + R"("}})",
      R"({"id":8,"cmd":"load_discogs_token","args":{}})",
      R"({"id":9,"cmd":"save_discogs_token","args":{"userId":")" + user + R"("}})",
      R"({"id":10,"cmd":"save_discogs_token","args":{"token":"t"}})",
  });
  EXPECT_EQ(out, (std::vector<std::string>{
                       R"({"id":1,"ok":null})",
                       R"({"id":2,"ok":"t"})",
                       R"({"id":3,"error":")" + std::string(kValueLimit) + R"("})",
                       R"({"id":4,"error":")" + std::string(kUserLimit) + R"("})",
                       R"({"id":5,"ok":null})",
                       R"({"id":6,"ok":""})",
                       R"({"id":7,"ok":null})",
                       "{\"id\":8,\"error\":\"invalid args `userId` for command `load_discogs_token`: command "
                       "load_discogs_token missing required key userId\"}",
                       "{\"id\":9,\"error\":\"invalid args `token` for command `save_discogs_token`: command "
                       "save_discogs_token missing required key token\"}",
                       "{\"id\":10,\"error\":\"invalid args `userId` for command `save_discogs_token`: command "
                       "save_discogs_token missing required key userId\"}",
                   }));
}

// The one test of the shared "device-id" entry.
TEST(DeviceId, StableAcrossCallsAndRunsAndRepairedWhenUnusable) {
  // The entry is opened once and used for both the backup and the delete, while later steps reach
  // it by its account name.
  const auto entry = entry_of("device-id");
  std::string before;
  bool had = platform::read_credential_text(entry, before).ok();

  ASSERT_NE(platform::delete_credential(entry).status, platform::StoreStatus::failure);
  // With no entry present the call has to create an identifier and store it; the next lines check
  // that the stored text and a second answer are the same one.
  const std::string id = get_device_id();
  EXPECT_TRUE(is_uuid_v4(id)) << id;
  EXPECT_EQ(stored("device-id"), id);
  EXPECT_EQ(get_device_id(), id);

  const std::string call = R"({"id":1,"cmd":"get_device_id","args":{}})";
  const std::string answer = R"({"id":1,"ok":")" + id + R"("})";
  // Two calls in one run and then one call in a second run must all give the identifier made in
  // this process, so it comes from the store and not from memory.
  EXPECT_EQ(headless_lines({call, R"({"id":2,"cmd":"get_device_id"})"}),
            (std::vector<std::string>{answer, R"({"id":2,"ok":")" + id + R"("})"}));
  EXPECT_EQ(headless_lines({call}), std::vector<std::string>{answer});

  // Blank and badly encoded identifiers are replaced; any other text is answered as stored.
  store_directly("device-id", " \n");
  std::string replaced = get_device_id();
  EXPECT_TRUE(is_uuid_v4(replaced)) << replaced;
  EXPECT_NE(replaced, id);
  EXPECT_EQ(stored("device-id"), replaced);

  store_bad_bytes("device-id");
  // Bytes that cannot be decoded will not become readable later, so this error leads to a new
  // stored identifier, unlike a store failure, which writes nothing.
  replaced = get_device_id();
  EXPECT_TRUE(is_uuid_v4(replaced)) << replaced;
  EXPECT_EQ(stored("device-id"), replaced);
  EXPECT_EQ(get_device_id(), replaced);

  store_directly("device-id", " not-a-uuid ");
  // The text comes back with its blanks and is not checked for the form of a UUID, so callers
  // cannot count on that form.
  EXPECT_EQ(get_device_id(), " not-a-uuid ");

  // Without an earlier entry the first generated identifier is stored, so that " not-a-uuid " does
  // not stay behind for the rest of the session.
  if (had) store_directly("device-id", before);
  else store_directly("device-id", id);
}

// A scripted store, for the failures the Secret Service does not produce on demand.
struct ScriptedStore {
  platform::StoreOutcome read_outcome;
  std::string text;
  platform::StoreOutcome write_outcome;
  platform::StoreOutcome remove_outcome;
  std::vector<std::string> writes;

  // The three functions read, write and remove, in that order. They capture this object by
  // pointer, so it must outlive the time during which the returned store is installed.
  platform::CredentialStore ops() {
    return {[this](const platform::CredentialEntry&, std::string& out) {
              // Text is handed over only on success; a failing read leaves an empty string even if
              // a text is set.
              out = read_outcome.ok() ? text : "";
              return read_outcome;
            },
            [this](const platform::CredentialEntry&, std::string_view t) {
              // The attempt is recorded even when the scripted outcome is a failure. The text is
              // copied, since a string_view does not own what it points to.
              writes.emplace_back(t);
              return write_outcome;
            },
            [this](const platform::CredentialEntry&) { return remove_outcome; }};
  }
};

// The store belongs to the whole process, so the real one must be put back before the fixture is
// destroyed; otherwise later tests would call through a pointer to a dead object.
class WithScriptedStore : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_process_credential_store(store.ops()); }
  void TearDown() override { platform::set_process_credential_store(platform::secret_service_store()); }
  ScriptedStore store;
};

// Each case must answer a valid identifier, but only some may store it. When the read fails for
// another reason, a good identifier may still be in the store, and writing would overwrite it.
TEST_F(WithScriptedStore, OnlyMissingBlankOrBadIdentifiersAreWritten) {
  using platform::StoreStatus;
  const platform::StoreOutcome transient{StoreStatus::failure, "Platform secure storage failure: busy"};
  struct Case {
    const char* what;
    platform::StoreOutcome read;
    std::string text;
    bool writes;
  } cases[] = {
      {"no entry", {StoreStatus::no_entry, ""}, "", true},
      {"blank", {}, "  ", true},
      {"badly encoded", {StoreStatus::bad_encoding, "Data is not UTF-8 encoded"}, "", true},
      {"passing failure", transient, "", false},
      {"no access", {StoreStatus::failure, "Couldn't access platform secure storage: gone"}, "", false},
  };
  for (const auto& c : cases) {
    store.read_outcome = c.read;
    store.text = c.text;
    // The fixture is shared by the cases of this loop, so writes recorded by the previous case
    // must not count for the next one.
    store.writes.clear();
    std::string id = get_device_id();
    EXPECT_TRUE(is_uuid_v4(id)) << c.what;
    if (c.writes) {
      // Exactly one write is expected, and it must hold the very identifier that was answered, or
      // the next call would give another.
      EXPECT_EQ(store.writes, std::vector<std::string>{id}) << c.what;
    } else {
      EXPECT_TRUE(store.writes.empty()) << c.what;
    }
  }
}

TEST_F(WithScriptedStore, UnwritableStoreStillAnswersFreshIdentifiers) {
  store.read_outcome = {platform::StoreStatus::no_entry, ""};
  store.write_outcome = {platform::StoreStatus::failure, "Couldn't access platform secure storage: gone"};
  // Nothing can be kept and nothing is remembered in the process, so two calls give two different
  // identifiers, and the failing write is not reported to the caller.
  std::string first = get_device_id(), second = get_device_id();
  EXPECT_TRUE(is_uuid_v4(first));
  EXPECT_TRUE(is_uuid_v4(second));
  EXPECT_NE(first, second);
}

// A store that fails must not look like a store that is empty: the checks pass on its message
// instead of saying that no token or DSN is saved.
TEST_F(WithScriptedStore, StoreFailuresReachTheCommandsAndChecksUnchanged) {
  const std::string text = "Platform secure storage failure: the daemon said no";
  store.read_outcome = {platform::StoreStatus::failure, text};
  store.write_outcome = {platform::StoreStatus::failure, text};
  store.remove_outcome = {platform::StoreStatus::failure, text};
  EXPECT_EQ(value_or_error(load_discogs_token("u")), "error: " + text);
  EXPECT_EQ(value_or_error(require_discogs_token("u")), "error: " + text);
  EXPECT_EQ(value_or_error(load_catalog_dsn()), "error: " + text);
  EXPECT_EQ(value_or_error(require_catalog_dsn()), "error: " + text);
  EXPECT_EQ(done_or_error(save_discogs_token("u", platform::Secret("t"))), "error: " + text);
  EXPECT_EQ(done_or_error(save_catalog_dsn(platform::Secret("d"))), "error: " + text);
  // A blank value goes the way of a delete, so here it is the failure of the removal that comes
  // back.
  EXPECT_EQ(done_or_error(save_catalog_dsn(platform::Secret(" "))), "error: " + text);
  EXPECT_EQ(done_or_error(delete_discogs_token("u")), "error: " + text);
  EXPECT_EQ(done_or_error(delete_catalog_dsn()), "error: " + text);
}

}  // namespace
}  // namespace tovenal_desktop_lib
