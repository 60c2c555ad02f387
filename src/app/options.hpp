#pragma once
// The programs' own command-line options: --help, and a refusal of anything they do not take.
#include <functional>
#include <optional>
#include <string_view>

namespace tovenal_desktop_lib {

// Looks at argv[1] on (what the window toolkit took is gone already). --help anywhere prints
// `usage` on standard output and gives 0; else an argument that `takes` does not know is named
// on standard error and gives 2; nullopt when the program is to run.
std::optional<int> check_options(int argc, char** argv, std::string_view program, std::string_view usage,
                                 const std::function<bool(std::string_view)>& takes);

inline constexpr std::string_view kWindowUsage =
    "Usage: tovenal [--headless] [--automation] [GTK options]\n"
    "\n"
    "Tovenal finds vinyl, CD and cassette releases that match detailed filters across a local\n"
    "copy of the Discogs catalogue, the Discogs API and Bandcamp. Without options it opens its\n"
    "window.\n"
    "\n"
    "  --headless    no window: one JSON call per line on standard input, one JSON line per\n"
    "                reply or event on standard output (as tovenal-headless)\n"
    "  --automation  lets a WebDriver session drive the window (for tests)\n"
    "  --help        prints this and exits\n"
    "\n"
    "GTK's own options, such as --display=DISPLAY, are taken too. SIGTERM or SIGINT ends a run in\n"
    "order; a second one ends it at once.\n"
    "More in README.md, at the top of the program's source tree.\n";

inline constexpr std::string_view kHeadlessUsage =
    "Usage: tovenal-headless\n"
    "\n"
    "Tovenal without its window: reads one JSON call per line on standard input,\n"
    "{\"id\":1,\"cmd\":\"list_saved_searches\",\"args\":{...}}, and writes one JSON line per reply or\n"
    "search event on standard output. At the end of its input it waits for running searches;\n"
    "SIGTERM or SIGINT cancels them and ends it in order, a second one ends it at once.\n"
    "\n"
    "  --help  prints this and exits\n"
    "\n"
    "More in README.md (\"Driving it without a window\"), at the top of the program's source tree.\n";

}  // namespace tovenal_desktop_lib
