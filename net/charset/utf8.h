// UTF-8, strictly: no overlong forms, no surrogates, nothing past U+10FFFF.
// The one codec of the house: the terminal console, the question tool, the
// server's logins and the lines that speak UTF-8 to a caller all use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net {

// Appends the UTF-8 form of a code point (U+0000 to U+10FFFF, surrogates
// excepted; anything else is written as U+FFFD).
void AppendUtf8(std::string& out, char32_t codePoint);

// Reads one code point from the front of `text` and drops its bytes.
// A malformed or cut sequence gives nothing and drops one byte, so a
// reader always moves on.
std::optional<char32_t> TakeUtf8(std::string_view& text);

// The decoder of UTF-8 that arrives a byte at a time, cut anywhere between
// reads.  A sequence is checked as it comes, so a byte that cannot go on a
// sequence ends it at once: the sequence is malformed, and the byte is not
// taken but read afresh.  The state is a few bytes, and plain, so a stream
// holding one can travel as bytes.
class Utf8Decoder {
 public:
  enum class Step : std::uint8_t {
    kWaiting,    // a sequence is begun
    kCharacter,  // CodePoint() is complete
    kMalformed,  // the byte starts no sequence
    kBroken,     // the sequence held is malformed; the byte was not taken
  };

  Step Take(std::uint8_t byte);
  char32_t CodePoint() const { return codePoint_; }
  // Whether a sequence is begun and not complete.
  bool Waiting() const { return held_ > 0; }
  void Reset() { held_ = needed_ = 0; }

 private:
  // Whether `byte` may follow the bytes held so far.
  bool Continues(std::uint8_t byte) const;

  std::uint8_t lead_ = 0;
  std::uint8_t held_ = 0;    // bytes of the sequence taken so far
  std::uint8_t needed_ = 0;  // bytes the sequence has in all
  char32_t codePoint_ = 0;
};

}  // namespace net
