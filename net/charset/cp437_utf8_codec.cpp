/*
 * Translates between CP437 and UTF-8 a byte at a time, writing the result into a ByteSink. Encode
 * keeps no state, while Decode leaves an unfinished sequence in the decoder between calls, so
 * Finish has to follow the last byte to settle it.
 */
#include "net/charset/cp437_utf8_codec.h"

#include <optional>
#include <string>

#include "net/charset/cp437.h"
#include "net/charset/utf8.h"

namespace net {

namespace {

constexpr std::uint8_t kAscii = 0x80;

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

void Cp437Utf8Codec::Decode(std::uint8_t byte, ByteSink& out) {
  Utf8Decoder::Step step = utf8_.Take(byte);
  if (step == Utf8Decoder::Step::kBroken) {
    // The sequence broke off: it counts as one unknown letter, and this
    // byte starts afresh.
    PutUnknown(out);
    // The decoder cleared itself at the break, so this second Take cannot give kBroken again.
    // After C3h, the byte 41h gives the unknown letter and then "A".
    step = utf8_.Take(byte);
  }
  if (step == Utf8Decoder::Step::kMalformed) PutUnknown(out);
  if (step != Utf8Decoder::Step::kCharacter) return;
  const char32_t codePoint = utf8_.CodePoint();
  if (codePoint < kAscii) {
    out.Put(static_cast<std::uint8_t>(codePoint));
    return;
  }
  const std::optional<std::uint8_t> letter = UnicodeToCp437(codePoint);
  if (letter && !IsCp437Control(*letter)) {
    out.Put(*letter);
  } else {
    PutUnknown(out);
  }
}

void Cp437Utf8Codec::Finish(ByteSink& out) {
  if (Waiting()) PutUnknown(out);
  Reset();
}

}  // namespace net
