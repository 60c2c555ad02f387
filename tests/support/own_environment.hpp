#pragma once
// For the few tests whose subject reads a variable only a process's start can set (the locale
// folder, the session bus): the test runs again by itself in a child with those variables, so no
// test changes its own environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace tovenal_desktop_lib::test_support {

// True in the child, where the rest of the test runs. In the test's own process it runs the
// test in the child with `env` ("NAME=value") added, expects it to pass and returns false: the
// caller returns then.
inline bool in_own_environment(const std::vector<std::string>& env) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  const char* marker = std::getenv("TOVENAL_TEST_OWN_ENVIRONMENT");
  if (marker && marker == name) return true;
  std::string dir = make_temp_dir("tovenal-own-env");
  std::string log = dir + "/output";
  int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  SpawnSpec spec;
  // The child runs this one test once and reports it plainly, whatever gtest variables the
  // caller set; a shard of the caller's would hold no test of the child's.
  spec.argv = {"/proc/self/exe", "--gtest_filter=" + name, "--gtest_color=no", "--gtest_brief=0", "--gtest_repeat=1"};
  spec.env = env;
  spec.env.push_back("TOVENAL_TEST_OWN_ENVIRONMENT=" + name);
  spec.unset = {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"};
  spec.stdout_fd = spec.stderr_fd = fd;
  int status = wait_exit(spawn(spec));
  close(fd);
  std::ifstream in(log);
  std::string output(std::istreambuf_iterator<char>(in), {});
  std::filesystem::remove_all(dir);
  EXPECT_EQ(status, 0) << output;
  // A filter that matched nothing would pass without running the test.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  return false;
}

}  // namespace tovenal_desktop_lib::test_support
