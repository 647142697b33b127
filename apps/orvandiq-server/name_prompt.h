// The line editor of the name prompt: printable CP437 characters up to the
// longest name, Backspace (BS or DEL) takes the last one back, Enter (CR or
// LF) ends the line.  Every other key is ignored, so no control character
// ever reaches the name.
//
// A terminal sends its cursor, function and editing keys as escape
// sequences (ESC [ D for Left, ESC O A for Up in application mode, ESC [ 3 ~
// for Delete); each is taken whole and ignored, so none of its printable
// bytes lands in the name.  An ESC with nothing behind it in what arrived is
// the Esc key alone, and the next key is a key of its own.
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
  // What has arrived so far is all there is for now: an ESC waiting for the
  // rest of a sequence was the Esc key.
  void EndOfArrival();
  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  enum class Escape { kNone, kStarted, kControlSequence, kSingleShift };
  // True when `key` belongs to an escape sequence (and so is no key of the name).
  bool InEscape(std::uint8_t key);

  std::string text_;
  Escape escape_ = Escape::kNone;
  std::size_t escapeLength_ = 0;
};

}  // namespace server
