// The command lines of both programs: --help, a refused option, and the options each takes.
// No display is given, so a window that opened by mistake fails instead of staying up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/headless.hpp"

using namespace tovenal_desktop_lib;
using test_support::HeadlessProgram;

namespace {

TEST(Options, BothPrograms) {
  struct Case {
    std::string binary;
    std::vector<std::string> args;
    int status;
    std::string out;  // in standard output
    std::string err;  // in standard error
  } cases[] = {
      {TOVENAL_HEADLESS_BINARY, {"--help"}, 0, "Usage: tovenal-headless", ""},
      {TOVENAL_HEADLESS_BINARY, {"--foo"}, 2, "", "tovenal-headless: unknown option '--foo'"},
      {TOVENAL_HEADLESS_BINARY, {"calls.jsonl"}, 2, "", "unknown option 'calls.jsonl'"},
      {TOVENAL_BINARY, {"--help"}, 0, "Usage: tovenal [--headless]", ""},
      {TOVENAL_BINARY, {"--display=:4242", "--nope", "--help"}, 0, "README.md", ""},
      {TOVENAL_BINARY, {"--nope"}, 2, "", "tovenal: unknown option '--nope'"},
      {TOVENAL_BINARY, {"--headless", "--nope"}, 2, "", "unknown option '--nope'"},
      // Without the window GTK takes nothing.
      {TOVENAL_BINARY, {"--headless", "--display=:1"}, 2, "", "unknown option '--display=:1'"},
      // GTK's own options go to GTK: this display does not exist, so the window cannot open.
      {TOVENAL_BINARY, {"--display=:4242", "--automation"}, 101, "", "cannot open the display"},
      {TOVENAL_BINARY, {"--display", ":4242"}, 101, "", "cannot open the display"},
      // The programs still run as before.
      {TOVENAL_BINARY, {"--headless"}, 0, "{\"id\":1,\"ok\":null}", ""},
      {TOVENAL_HEADLESS_BINARY, {}, 0, "{\"id\":1,\"ok\":null}", ""},
  };
  const std::string dir = test_support::make_temp_dir("tovenal-options");
  const std::string input = dir + "/calls.jsonl";
  std::ofstream(input) << R"({"id":1,"cmd":"cancel_discogs_search","args":{"searchId":"x"}})" << "\n";
  for (const auto& c : cases) {
    const std::string said = c.binary + " " + ::testing::PrintToString(c.args);
    HeadlessProgram p({.env = {"HOME=" + dir, "XDG_DATA_HOME=" + dir + "/data"},
                       .unset = {"DISPLAY", "WAYLAND_DISPLAY"},
                       .binary = c.binary,
                       .args = c.args,
                       .input_file = input});
    EXPECT_EQ(p.finish(20'000), c.status) << said << "\n" << p.stderr_text();
    std::string out;
    for (const auto& line : p.lines) out += line + "\n";
    EXPECT_NE(out.find(c.out), std::string::npos) << said << "\n" << out;
    EXPECT_NE(p.stderr_text().find(c.err), std::string::npos) << said << "\n" << p.stderr_text();
    // A refused or helped command line does nothing else.
    if (c.status != 0 || !c.out.starts_with("{")) {
      EXPECT_EQ(out.find("\"ok\""), std::string::npos) << said;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
