#include "tools/orvq/cp437.h"

#include "platform/charset/cp437.h"

namespace questions {

char32_t CodePointOf(std::uint8_t byte) { return platform::Cp437ToUnicode(byte); }

// Exact both ways: the console's stand-ins for look-alike characters (a Greek
// beta for the sharp s, say) are no part of a question file's text.
std::uint8_t ByteOf(char32_t codePoint, bool* ok) {
  const std::optional<std::uint8_t> byte = platform::UnicodeToCp437(codePoint);
  *ok = byte && platform::Cp437ToUnicode(*byte) == codePoint;
  return *ok ? *byte : 0;
}

}  // namespace questions
