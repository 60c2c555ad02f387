/*
 * Feeds JSON lines to the headless program and compares its output lines, then checks application
 * setup and the private temporary folder inside the test process. Each program run gets its data
 * folder through XDG_DATA_HOME, so the search cache is created in a folder that the test removes
 * at its end. Replies are matched to requests by position as well as by id, because a line that
 * can't be read is answered with a null id. The setup test shares one cache object with the app
 * and compares pointers to see that setup keeps it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/headless.hpp"
#include "app/run.hpp"
#include "support/test_app.hpp"
#include "platform/folders.hpp"
#include "search_cache/db.hpp"
#include "headless/line_reader.hpp"

using namespace tovenal_desktop_lib;
using test_support::run_headless;

namespace {

// mkdtemp replaces the X characters in place, so the template has to be a writable array and not a
// literal. The caller removes the folder.
std::string temp_folder() {
  char tmpl[] = "/tmp/tovenal-data-XXXXXX";
  return mkdtemp(tmpl);
}

TEST(Headless, AnswersCallsAndBadLines) {
  std::string data = temp_folder();
  auto run = run_headless(
      {
          R"({"id":1,"cmd":"cancel_discogs_search","args":{"searchId":"x"}})",
          R"({"id":"two","cmd":"cancel_discogs_search","args":{}})",
          R"({"id":[3],"cmd":"no_such_command","args":{}})",
          R"(not json)",
          R"({"id":5,"args":{}})",
          R"(["cmd"])",
          "",
          R"({"id":6,"cmd":"update_discogs_search_auth_token","args":{"searchId":"x","authToken":"t"}})",
          R"({"cmd":"cancel_discogs_search"})",
      },
      {.env = {"XDG_DATA_HOME=" + data}});
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  // Nine lines go in and eight answers come out: the empty line is skipped without a reply.
  ASSERT_EQ(run.lines.size(), 8u);
  EXPECT_EQ(run.lines[0], R"({"id":1,"ok":null})");
  EXPECT_EQ(run.lines[1],
            R"({"id":"two","error":"invalid args `searchId` for command `cancel_discogs_search`: command cancel_discogs_search missing required key searchId"})");
  EXPECT_EQ(run.lines[2], R"({"id":[3],"error":"Command no_such_command not found"})");
  // The sixth input is valid JSON but an array, and the fifth has an id but no command. Both are
  // treated like unreadable text, so even the id 5 is not echoed.
  for (int i : {3, 4, 5}) EXPECT_EQ(run.lines[i].rfind(R"({"id":null,"error":")", 0), 0u) << run.lines[i];
  EXPECT_EQ(run.lines[6], R"({"id":6,"error":"La busqueda ya no esta activa"})");
  // A missing id doesn't stop a command from being handled: its own argument error comes back,
  // under a null id.
  EXPECT_EQ(run.lines[7],
            R"({"id":null,"error":"invalid args `searchId` for command `cancel_discogs_search`: command cancel_discogs_search missing required key searchId"})");
  // The cache lives in the user's data folder under the application identifier.
  EXPECT_TRUE(std::filesystem::exists(data + "/com.tovenal.desktop/search_cache.db"));
  std::filesystem::remove_all(data);
}

// Whatever arrives on the input, every output line is one valid UTF-8 JSON object, and the
// program goes on answering the lines after a bad one.
TEST(Headless, BadInputIsAnsweredWithValidJson) {
  std::string data = temp_folder();
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  // The opening quote plus kMaxLineBytes letters makes the line one byte longer than the limit.
  std::string huge = "\"" + std::string(shell::kMaxLineBytes, 'a');
  const std::string good = R"({"id":9,"cmd":"cancel_discogs_search","args":{"searchId":"x"}})";
  // Each case is a line that must be refused. The nesting cases put the depth once in the id and
  // once in the arguments, and the long command name must come back cut to 100 characters.
  struct Case {
    std::string line;
    std::string error;  // the start of the answer's error text
  } cases[] = {
      {"{\"id\":" + deep + ",\"cmd\":\"x\"}", "invalid JSON line: nesting deeper than 512 levels"},
      {"{\"id\":1,\"cmd\":\"x\",\"args\":" + deep + "}", "invalid JSON line: nesting deeper than 512 levels"},
      {"\xFF", "invalid JSON line: [json.exception.parse_error.101]"},
      {"{\"id\":1,\"cmd\":\"\xC3\"}", "invalid JSON line: [json.exception.parse_error.101]"},
      {huge, "invalid JSON line: longer than 64 MiB"},
      {"{\"id\":[1],\"cmd\":\"" + std::string(1000, 'c') + "\"}", "Command " + std::string(100, 'c') + "... not found"},
      {R"({"id":2,"cmd":"start_bandcamp_search","args":{"userId":"u","filters":{"tags":["a"],"tags":["b"]}}})",
       "invalid args `filters` for command `start_bandcamp_search`: duplicate field `tags`"},
  };
  std::vector<std::string> input;
  for (const auto& c : cases) {
    input.push_back(c.line);
    // A good call follows each bad line, so case i is answered at output 2i and its good call at
    // 2i + 1; case 3, for instance, has outputs 6 and 7.
    input.push_back(good);
  }
  // A search that wrongly starts must still find no outside service.
  auto run = run_headless(input, {.env = {"XDG_DATA_HOME=" + data, "TOVENAL_BANDCAMP_URL=http://127.0.0.1:9"}});
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string& line = run.lines[2 * i];
    // Answers stay short whatever the input size, so neither the huge line nor the 1000-letter
    // command is echoed whole.
    EXPECT_LT(line.size(), 1000u) << i;
    auto reply = records::parse_json(line);
    ASSERT_TRUE(reply) << line;
    ASSERT_TRUE((*reply)["error"].is_string()) << line;
    EXPECT_EQ((*reply)["error"].get<std::string>().rfind(cases[i].error, 0), 0u) << line;
    EXPECT_EQ(run.lines[2 * i + 1], R"({"id":9,"ok":null})");
  }
  std::filesystem::remove_all(data);
}

TEST(Setup, KeepsAManagedCacheAndSetsTheTitle) {
  test_support::TestApp t;
  std::string title;
  // Stands in for the window system: it reports success for the "main" window alone and keeps the
  // text it was given.
  t.state->ops.set_window_title = [&](std::string_view label, std::string_view text) {
    if (label != "main") return false;
    title = text;
    return true;
  };
  std::string data = temp_folder();
  auto first = std::shared_ptr<search_cache::SearchCacheDb>(search_cache::open_search_cache(data));
  // The cache is managed before setup runs. Setup has to find it and leave it, which the pointer
  // comparison below shows; an equal but newly opened cache would fail.
  t.app.manage(first);
  ASSERT_TRUE(setup_app(t.app).ok());
  EXPECT_EQ(t.app.state<search_cache::SearchCacheDb>(), first);
  EXPECT_EQ(title, "TOVENAL");

  // Without a window the title step is skipped and setup still succeeds.
  test_support::TestApp bare;
  EXPECT_TRUE(setup_app(bare.app).ok());
  // Nothing was managed here beforehand, so this cache was opened by setup itself.
  EXPECT_NE(bare.app.state<search_cache::SearchCacheDb>(), nullptr);
  std::filesystem::remove_all(data);
}

TEST(Setup, PrivateTemporaryFolder) {
  std::string dir = platform::private_temp_dir();
  struct stat st {};
  // lstat doesn't follow links, so a symbolic link at this path would fail the directory check
  // even if it led to a proper folder.
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, getuid());
  // The mask drops the file type bits and leaves the permissions: full access for the owner and
  // none for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
