#pragma once
// Runs the real program with the line protocol: the given lines on its input, its output lines
// and exit status back.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tovenal_desktop_lib::test_support {

struct HeadlessRun {
  int status = -1;
  std::vector<std::string> lines;
  std::string stderr_text;
};

// `env` is a prefix of shell assignments, e.g. "XDG_DATA_HOME=/tmp/x".
inline HeadlessRun run_headless(const std::vector<std::string>& input, const std::string& env = "") {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("tovenal-headless-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(std::rand()));
  fs::create_directories(dir);
  {
    std::ofstream in(dir / "in");
    for (const auto& l : input) in << l << "\n";
  }
  std::string cmd = "env " + env + " " + TOVENAL_BINARY + " --headless < " + (dir / "in").string() + " > " +
                    (dir / "out").string() + " 2> " + (dir / "err").string();
  HeadlessRun run;
  int raw = std::system(cmd.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream out(dir / "out");
  for (std::string l; std::getline(out, l);) run.lines.push_back(l);
  std::ifstream err(dir / "err");
  run.stderr_text.assign(std::istreambuf_iterator<char>(err), {});
  fs::remove_all(dir);
  return run;
}

}  // namespace tovenal_desktop_lib::test_support
