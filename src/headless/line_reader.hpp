#pragma once
// The headless input: lines of bounded size, and each line read as one call.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "records/json.hpp"

namespace tovenal_desktop_lib::shell {

// The longest input line the headless front end accepts.
inline constexpr size_t kMaxLineBytes = size_t(64) << 20;

// Splits a byte stream into lines without ever holding more than `max_line` bytes of one:
// the rest of a longer line is skipped as it arrives and the line is reported as too long.
class LineReader {
 public:
  // Fills up to n bytes; 0 at the end of input, negative on a read error (taken as the end).
  using Source = std::function<long(char* buf, size_t n)>;
  explicit LineReader(Source source, size_t max_line = kMaxLineBytes);

  enum class Status { line, too_long, end };
  // The next line, without its line feed; a last line without one still counts.
  Status next(std::string& line);

 private:
  bool fill();
  Source source_;
  size_t max_line_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
};

// One call line: the command name, the JSON text of its id and its arguments.
struct CallLine {
  std::string cmd;
  std::string id_text;
  json args;
};
// Reads `{"id":...,"cmd":"...","args":...}`; the error is the text a bad line is answered with.
Result<CallLine> read_call_line(std::string_view line);

}  // namespace tovenal_desktop_lib::shell
