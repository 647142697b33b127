// The line editor of the name prompt: printable CP437 characters up to the
// longest name, Backspace (BS or DEL) takes the last one back, Enter (CR or
// LF) ends the line.  Every other key is ignored, so no control character
// ever reaches the name.
#pragma once

#include <cstdint>
#include <string>

namespace server {

class NamePrompt {
 public:
  enum class Step { kTyping, kEntered };

  // One key as a CP437 byte; what the caller's screen must show for it is
  // appended to `echo` (CP437).
  Step Key(std::uint8_t key, std::string& echo);
  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

}  // namespace server
