/*
 * Cuts a byte stream into lines and turns a line into a call. next() looks for a line feed in buf_
 * behind pos_, the start of the unread bytes, and calls fill() for more until a line ends or the
 * source does. Offsets into buf_ hold only until fill(), which may move the unread bytes to the
 * front.
 */
#include "headless/line_reader.hpp"

namespace tovenal_desktop_lib::shell {

LineReader::LineReader(Source source, size_t max_line) : source_(std::move(source)), max_line_(max_line) {}

bool LineReader::fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  size_t old = buf_.size();
  constexpr size_t kChunk = 64 * 1024;
  buf_.resize(old + kChunk);
  long n = source_(buf_.data() + old, kChunk);
  buf_.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
  if (n <= 0) eof_ = true;
  return n > 0;
}

LineReader::Status LineReader::next(std::string& line) {
  line.clear();
  bool skipping = false;
  size_t from = pos_;
  while (true) {
    size_t nl = buf_.find('\n', from);
    if (nl != std::string::npos) {
      bool too_long = skipping || nl - pos_ > max_line_;
      if (!too_long) line.assign(buf_, pos_, nl - pos_);
      pos_ = nl + 1;
      if (too_long) {
        // Gives back the memory that the overlong line had claimed, keeping the bytes already read
        // behind it.
        buf_.erase(0, pos_);
        buf_.shrink_to_fit();
        pos_ = 0;
      }
      return too_long ? Status::too_long : Status::line;
    }
    if (skipping || buf_.size() - pos_ > max_line_) {
      // Only the overflow is dropped from memory; the line is answered once its end arrives.
      skipping = true;
      pos_ = buf_.size();
    }
    // With pos_ at 10 and 30 bytes buffered, 20 are searched; after fill() the search resumes at 0
    // + 20, so a long line is not scanned again from its start.
    size_t searched = buf_.size() - pos_;  // fill() moves the line to the front
    if (!fill()) {
      if (skipping) return Status::too_long;
      if (pos_ >= buf_.size()) return Status::end;
      line.assign(buf_, pos_, std::string::npos);
      pos_ = buf_.size();
      return Status::line;
    }
    from = pos_ + searched;
  }
}

Result<CallLine> read_call_line(std::string_view line) {
  auto parsed = records::parse_json_marking_repeated_keys(line);
  if (!parsed) return fail("invalid JSON line: " + parsed.error());
  json& msg = *parsed;
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string())
    return fail("expected an object with \"id\", \"cmd\" and \"args\"");
  CallLine call;
  call.cmd = msg["cmd"].get<std::string>();
  // A call without an id is answered under "null".
  call.id_text = records::serialize_json(msg.contains("id") ? msg["id"] : json(nullptr));
  call.args = msg.contains("args") ? std::move(msg["args"]) : json(nullptr);
  return call;
}

}  // namespace tovenal_desktop_lib::shell
