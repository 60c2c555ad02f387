#pragma once
// A credential's text (the Discogs token, the catalogue connection string with its password,
// the catalogue service's session token). Its buffer is overwritten with zeros whenever the text
// leaves it: on destruction, before an assignment, and in the source of a move, whose short
// strings would otherwise keep their bytes in place. A copy is a value of its own, wiped the
// same way; the text is read only through text(), so every place that reads it is named.
#include <cstddef>
#include <string>
#include <string_view>

namespace tovenal_desktop_lib::platform {

// Overwrites `size` bytes at `data` with zeros, in a way the compiler may not drop.
void wipe_bytes(void* data, size_t size);
// Overwrites the whole buffer of `s` with zeros, then empties it.
void wipe(std::string& s);

class Secret {
 public:
  Secret() = default;
  // Takes the text over and wipes what the move left behind in `text`.
  explicit Secret(std::string&& text) : text_(std::move(text)) { wipe(text); }
  explicit Secret(std::string_view text) : text_(text) {}
  explicit Secret(const char* text) : text_(text) {}
  Secret(const Secret& other) : text_(other.text_) {}
  Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
  Secret& operator=(const Secret& other) {
    if (this != &other) {
      wipe(text_);
      text_ = other.text_;
    }
    return *this;
  }
  // The old buffer is wiped first: a string's move assignment may hand it to `other`.
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      wipe(text_);
      text_ = std::move(other.text_);
      wipe(other.text_);
    }
    return *this;
  }
  ~Secret() { wipe(text_); }

  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }
  void clear() { wipe(text_); }

 private:
  std::string text_;
};

}  // namespace tovenal_desktop_lib::platform
