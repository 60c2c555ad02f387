#pragma once
// Process locales for tests that must show a result does not depend on them. The machine may
// ship none but C, so the locale is compiled into a private folder, which the C library reads
// from LOCPATH: the test runs in a child started with it (support/own_environment.hpp).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace tovenal_test {

// Builds `name` (e.g. "tr_TR") as name + ".UTF-8" into the folder it returns, for LOCPATH; empty
// when it cannot be built.
inline std::string provide_utf8_locale(const std::string& name) {
  static const std::string dir = testing::TempDir() + "tovenal-locales";
  std::string full = name + ".UTF-8";
  std::filesystem::create_directories(dir);
  if (!std::filesystem::exists(dir + "/" + full)) {
    // Built under a private name and renamed, so test processes running at once never see a
    // half-written locale.
    std::string tmp = dir + "/" + full + ".tmp" + std::to_string(getpid());
    std::string cmd = "localedef -i " + name + " -f UTF-8 '" + tmp + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    std::error_code ec;
    std::filesystem::rename(tmp, dir + "/" + full, ec);
    if (ec) std::filesystem::remove_all(tmp, ec);
    if (!std::filesystem::exists(dir + "/" + full)) return {};
  }
  return dir;
}

// Sets one locale category for the life of the object, and puts the old one back.
class ScopedLocale {
 public:
  ScopedLocale(int category, const std::string& name) : category_(category) {
    const char* old = std::setlocale(category, nullptr);
    old_ = old ? old : "C";
    ok_ = std::setlocale(category, name.c_str()) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(category_, old_.c_str()); }
  bool ok() const { return ok_; }

 private:
  int category_;
  std::string old_;
  bool ok_ = false;
};

}  // namespace tovenal_test
