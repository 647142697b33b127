#include "net/charset/cp437_utf8_codec.h"

#include <optional>
#include <string>

#include "net/charset/cp437.h"
#include "net/charset/utf8.h"

namespace net {

namespace {

constexpr std::uint8_t kAscii = 0x80;

bool IsControl(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

// The length of the sequence `lead` starts, or 0 for a byte no sequence
// starts with (a continuation byte, an overlong lead, one past U+10FFFF).
int SequenceLength(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

void Cp437Utf8Codec::Encode(std::uint8_t byte, ByteSink& out) {
  if (byte < kAscii) {
    out.Put(byte);
    return;
  }
  std::string bytes;
  AppendUtf8(bytes, Cp437ToUnicode(byte));
  for (char c : bytes) out.Put(static_cast<std::uint8_t>(c));
}

bool Cp437Utf8Codec::Continues(std::uint8_t byte) const {
  if ((byte & 0xC0) != 0x80) return false;
  if (held_ != 1) return true;
  // The second byte rules out overlong forms, surrogates and code points
  // past U+10FFFF, so a complete sequence is always a valid one.
  switch (lead_) {
    case 0xE0: return byte >= 0xA0;
    case 0xED: return byte < 0xA0;
    case 0xF0: return byte >= 0x90;
    case 0xF4: return byte < 0x90;
    default: return true;
  }
}

void Cp437Utf8Codec::Decode(std::uint8_t byte, ByteSink& out) {
  if (held_ > 0) {
    if (Continues(byte)) {
      codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
      if (++held_ < needed_) return;
      const std::optional<std::uint8_t> letter = UnicodeToCp437(codePoint_);
      out.Put(letter && !IsControl(*letter) ? *letter : kUnknown);
      Reset();
      return;
    }
    // The sequence broke off: it counts as one unknown letter, and this
    // byte starts afresh.
    out.Put(kUnknown);
    Reset();
  }
  if (byte < kAscii) {
    out.Put(byte);
    return;
  }
  needed_ = SequenceLength(byte);
  if (needed_ == 0) {
    out.Put(kUnknown);
    return;
  }
  lead_ = byte;
  codePoint_ = byte & (0x7F >> needed_);
  held_ = 1;
}

void Cp437Utf8Codec::Finish(ByteSink& out) {
  if (held_ > 0) out.Put(kUnknown);
  Reset();
}

}  // namespace net
