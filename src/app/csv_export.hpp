#pragma once
// CSV text from the interface, written byte for byte into the user's Downloads folder.
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "shell/app.hpp"

namespace tovenal_desktop_lib {

// A plain file name: not empty, not "." or "..", without '/', '\\', ':' and control characters.
bool is_plain_file_name(std::string_view name);

// Writes `content` as `folder`/`filename`, replacing a file or link of that name at once (an
// existing file stays whole until the new one is complete); answers the path of the file
// written, with the folder's links resolved and any part that is not valid UTF-8 shown as
// U+FFFD. A folder that cannot be used (a link to nothing, a file) fails with a message that
// names it.
Result<std::string> write_file_replacing(const std::string& folder, std::string_view content,
                                         std::string_view filename);

Result<std::string> save_csv_to_downloads(const shell::AppHandle& app, const std::string& content,
                                          const std::string& filename);

}  // namespace tovenal_desktop_lib
