#include "net/charset/utf8.h"

namespace net {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {

// The length of the sequence `lead` starts, or 0 for a byte no sequence
// starts with (a continuation byte, an overlong lead, one past U+10FFFF).
std::uint8_t SequenceLength(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

bool Utf8Decoder::Continues(std::uint8_t byte) const {
  if ((byte & 0xC0) != 0x80) return false;
  if (held_ != 1) return true;
  // The second byte rules out overlong forms, surrogates and code points
  // past U+10FFFF, so a complete sequence is always a valid one.
  switch (lead_) {
    case 0xE0:
      return byte >= 0xA0;
    case 0xED:
      return byte < 0xA0;
    case 0xF0:
      return byte >= 0x90;
    case 0xF4:
      return byte < 0x90;
    default:
      return true;
  }
}

Utf8Decoder::Step Utf8Decoder::Take(std::uint8_t byte) {
  if (held_ > 0) {
    if (!Continues(byte)) {
      Reset();
      return Step::kBroken;
    }
    codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
    if (++held_ < needed_) return Step::kWaiting;
    Reset();
    return Step::kCharacter;
  }
  if (byte < 0x80) {
    codePoint_ = byte;
    return Step::kCharacter;
  }
  needed_ = SequenceLength(byte);
  if (needed_ == 0) return Step::kMalformed;
  lead_ = byte;
  codePoint_ = byte & (0x7F >> needed_);
  held_ = 1;
  return Step::kWaiting;
}

std::optional<char32_t> TakeUtf8(std::string_view& text) {
  Utf8Decoder decoder;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Utf8Decoder::Step step = decoder.Take(static_cast<std::uint8_t>(text[i]));
    if (step == Utf8Decoder::Step::kWaiting) continue;
    if (step == Utf8Decoder::Step::kCharacter) {
      text.remove_prefix(i + 1);
      return decoder.CodePoint();
    }
    break;
  }
  // Malformed, or cut: one byte is dropped, so a reader always moves on.
  if (!text.empty()) text.remove_prefix(1);
  return std::nullopt;
}

}  // namespace net
