#include "apps/orvandiq-server/name_prompt.h"

#include "bridge/caller_name.h"

namespace server {

namespace {

constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kDelete = 0x7F;
constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kEscape = 0x1B;
// No terminal's key sends a longer sequence; past this many bytes it is
// given up and what follows counts as keys again.
constexpr std::size_t kLongestSequence = 32;

bool EndsTheLine(std::uint8_t key) { return key == '\r' || key == '\n'; }

}  // namespace

bool NamePrompt::InEscape(std::uint8_t key) {
  if (key == kEscape) {
    escape_ = Escape::kStarted;
    escapeLength_ = 1;
    return true;
  }
  // A control character is never part of a sequence: Enter after Esc still ends the line.
  if (escape_ == Escape::kNone || key < 0x20 || key == kDelete || ++escapeLength_ > kLongestSequence) {
    escape_ = Escape::kNone;
    return false;
  }
  switch (escape_) {
    case Escape::kStarted:
      // ESC [ and ESC O open a sequence; ESC and any other character is an Alt key.
      escape_ = key == '[' ? Escape::kControlSequence : key == 'O' ? Escape::kSingleShift : Escape::kNone;
      return true;
    case Escape::kControlSequence:
      // Parameter and intermediate bytes (20h-3Fh) go on; a final byte (40h-7Eh) ends it.
      if (key >= 0x40) escape_ = Escape::kNone;
      return true;
    case Escape::kSingleShift:
      escape_ = Escape::kNone;
      return true;
    case Escape::kNone:
      break;
  }
  return false;
}

void NamePrompt::EndOfArrival() {
  if (escape_ == Escape::kStarted) escape_ = Escape::kNone;
}

NamePrompt::Step NamePrompt::Key(std::uint8_t key, std::string& echo) {
  if (InEscape(key)) return Step::kTyping;
  if (EndsTheLine(key)) return Step::kEntered;
  if (key == kBackspace || key == kDelete) {
    if (!text_.empty()) {
      text_.pop_back();
      echo += "\b \b";
    }
    return Step::kTyping;
  }
  if (!bridge::PrintableInName(key)) return Step::kTyping;
  if (text_.size() >= bridge::kCallerNameLimit) {
    echo.push_back(static_cast<char>(kBell));  // the name is as long as it can be
    return Step::kTyping;
  }
  text_.push_back(static_cast<char>(key));
  echo.push_back(static_cast<char>(key));
  return Step::kTyping;
}

}  // namespace server
