// CP437 on the door's side, UTF-8 on the caller's: the translation a line
// makes at its edge for a caller whose terminal speaks UTF-8.
//
// Out, the bytes below 0x80 go as they are (ASCII, and the control codes
// that carry line ends and ANSI sequences); every other byte goes as the
// UTF-8 form of its letter, two or three bytes.  In, ASCII comes through as
// it is and each UTF-8 sequence becomes its CP437 byte; a letter the code
// page lacks, a sequence that is malformed or one that ends before its last
// byte becomes one "?" (or nothing, where a "?" would be taken for a key
// of its own: at a name prompt).  A letter is never turned into a control
// code (the glyph "←" is not ESC).  A sequence cut between two reads waits for its
// rest, which is at most three bytes held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/bytes/byte_ring.h"
#include "net/charset/utf8.h"

namespace net {

class Cp437Utf8Codec {
 public:
  // Most bytes one CP437 byte becomes, and most one received byte gives.
  static constexpr std::size_t kMaxEncoded = 3;
  static constexpr std::size_t kMaxDecoded = 2;
  static constexpr std::uint8_t kUnknown = '?';
  // What a letter the code page lacks becomes.
  enum class Unknown : std::uint8_t { kQuestionMark, kDropped };

  Cp437Utf8Codec() = default;
  explicit Cp437Utf8Codec(Unknown unknown) : unknown_(unknown) {}

  // Puts the UTF-8 form of `byte` into `out`.
  static void Encode(std::uint8_t byte, ByteSink& out);
  // Takes one received byte; what it completes goes into `out`.
  void Decode(std::uint8_t byte, ByteSink& out);
  // The input has ended: a sequence still waiting for its rest becomes "?".
  void Finish(ByteSink& out);
  bool Waiting() const { return utf8_.Waiting(); }
  void Reset() { utf8_.Reset(); }

 private:
  void PutUnknown(ByteSink& out) const {
    if (unknown_ == Unknown::kQuestionMark) out.Put(kUnknown);
  }

  Utf8Decoder utf8_;
  Unknown unknown_ = Unknown::kQuestionMark;
};

}  // namespace net
