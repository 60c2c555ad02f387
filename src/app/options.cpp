/*
 * Decides from the command line whether a program runs or stops with an exit status. The second
 * pass starts only when the first found no --help, and stops at the first argument that `takes`
 * refuses, so "--bogus --help" gives 0, not 2.
 */
#include "app/options.hpp"

#include <cstdio>
#include <string>

#include "platform/utf8.hpp"

namespace tovenal_desktop_lib {

std::optional<int> check_options(int argc, char** argv, std::string_view program, std::string_view usage,
                                 const std::function<bool(std::string_view)>& takes) {
  // --help wins wherever it stands, beside options of the toolkit's too.
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--help") {
      std::fwrite(usage.data(), 1, usage.size(), stdout);
      std::fflush(stdout);
      return 0;
    }
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (takes(arg)) continue;
    // Outside input, quoted cut short.
    std::string said = platform::excerpt(arg, 100);
    // The explicit lengths are needed because a string_view need not end in a NUL.
    std::fprintf(stderr, "%.*s: unknown option '%s'\nTry '%.*s --help'.\n", static_cast<int>(program.size()),
                 program.data(), said.c_str(), static_cast<int>(program.size()), program.data());
    return 2;
  }
  return std::nullopt;
}

}  // namespace tovenal_desktop_lib
