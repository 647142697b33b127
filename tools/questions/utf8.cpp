/*
 * Converts between UTF-8 bytes and code points, one character at a time. DecodeUtf8 walks a text
 * through the caller's `pos`, while AppendUtf8 adds to the end of a string; neither keeps state.
 */
#include "tools/questions/utf8.h"

namespace questions {

// `pos` must be below text.size(), as the lead byte is read without a test. E2 82 AC gives 2, then
// 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, U+20AC.
bool DecodeUtf8(std::string_view text, std::size_t& pos, char32_t& codePoint) {
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byteAt(pos);
  std::size_t extra;
  char32_t value;
  char32_t smallest;
  if (lead < 0x80) {
    codePoint = lead;
    ++pos;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07, smallest = 0x10000;
  } else {
    return false;
  }
  // Compares what is left, lead byte included: a three-byte form with 2 bytes left fails, as 2 <=
  // 2.
  if (text.size() - pos <= extra) return false;
  for (std::size_t i = 1; i <= extra; ++i) {
    const unsigned char next = byteAt(pos + i);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  // `smallest` rejects overlong forms: C0 80 decodes to 0, below 0x80.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  codePoint = value;
  pos += extra + 1;
  return true;
}

// The code point is not checked, so the caller must pass a valid one. U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace questions
